// Follows a deflate stream with TZMDeflateCheck on a thread of its own, beside the decoder that
// reads the same bytes, so that a large entry costs the slower of the two rather than their sum.
//
// The bytes handed over are copied; at most kMaxQueued of them wait, so memory stays the same
// whatever the entry's size (the caller waits for the check when it runs that far ahead).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/extract/ZMDeflateCheck.h"

class TZMCheckBeside {
 public:
  static constexpr size_t kChunk = 256 * 1024;  // bytes handed over at once
  static constexpr size_t kMaxQueued = 4 * kChunk;

  // Starts the thread; Started() is false when none could start (the caller checks the stream
  // itself then).
  explicit TZMCheckBeside(TZMDeflateCheck& check);
  // Stops following (whatever is still queued is not checked) and joins the thread.
  ~TZMCheckBeside();
  TZMCheckBeside(const TZMCheckBeside&) = delete;
  TZMCheckBeside& operator=(const TZMCheckBeside&) = delete;

  bool Started() const { return FThread.joinable(); }
  // The stream's next `size` bytes; `last` when no more follow. False once the check has met a
  // fault (the rest need not be handed over).
  bool Feed(const uint8_t* data, size_t size, bool last);
  // Waits until the check has followed every byte handed over (the last ones included); its
  // verdict.
  TZMDeflateCheck::TVerdict Verdict();

 private:
  struct TChunk {
    std::vector<uint8_t> Bytes;
    bool Last = false;
  };
  void Run();
  void Push(bool last);

  TZMDeflateCheck& FCheck;
  std::mutex FLock;
  std::condition_variable FWork;   // a chunk was queued, or stop
  std::condition_variable FSpace;  // a chunk was followed, or the check finished
  std::deque<TChunk> FQueue;
  size_t FQueuedBytes = 0;
  TChunk FFilling;  // the bytes not handed over yet
  bool FStop = false;
  bool FFinished = false;  // the check has its verdict (Ended or Unclean) or saw the last bytes
  TZMDeflateCheck::TVerdict FVerdict = TZMDeflateCheck::Going;
  std::thread FThread;
};
