// Follows a deflate stream with TZMDeflateCheck on a thread of its own, beside the decoder that
// reads the same bytes, so that a large entry costs the slower of the two rather than their sum.
//
// The decoder reads the stream into the check's own ring of kSlots blocks and decodes it from
// there, so nothing is copied for the check: a block is handed over once full (or with the last
// bytes), and filled again only after the check has followed it. The memory is the ring's
// whatever the entry's size; the decoder waits for the check when it runs a ring ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/extract/ZMDeflateCheck.h"

class TZMCheckBeside {
 public:
  static constexpr size_t kChunk = 256 * 1024;  // bytes of a block of the ring
  static constexpr size_t kSlots = 5;

  // Starts the thread; Started() is false when none could start (the caller checks the stream
  // itself then).
  explicit TZMCheckBeside(TZMDeflateCheck& check);
  // Stops following (whatever is still handed over is not checked) and joins the thread.
  ~TZMCheckBeside();
  TZMCheckBeside(const TZMCheckBeside&) = delete;
  TZMCheckBeside& operator=(const TZMCheckBeside&) = delete;

  bool Started() const { return FThread.joinable(); }
  // Where the stream's next bytes are to be read: the free part of the current block, `room`
  // bytes (at least one). Valid until the next Commit.
  uint8_t* Space(size_t& room);
  // `size` bytes were read into the space; `last` when no more follow. False once the check has
  // met a fault (the rest need not be read).
  bool Commit(size_t size, bool last);
  // Waits until the check has followed every byte handed over (the last ones included); its
  // verdict.
  TZMDeflateCheck::TVerdict Verdict();

 private:
  struct TChunk {
    const uint8_t* Bytes;
    size_t Size;
    bool Last;
  };
  void Run();
  void Push(bool last);

  TZMDeflateCheck& FCheck;
  std::unique_ptr<uint8_t[]> FRing;
  size_t FFilled = 0;    // bytes in the current block, not handed over yet
  uint64_t FHanded = 0;  // blocks handed over; the current one is FHanded % kSlots
  std::mutex FLock;
  std::condition_variable FWork;   // a block was handed over, or stop
  std::condition_variable FSpace;  // a block was followed, or the check finished
  std::deque<TChunk> FQueue;
  uint64_t FFollowed = 0;  // blocks the check is done with
  bool FStop = false;
  bool FFinished = false;  // the check has its verdict (Ended or Unclean) or saw the last bytes
  TZMDeflateCheck::TVerdict FVerdict = TZMDeflateCheck::Going;
  std::thread FThread;
};
