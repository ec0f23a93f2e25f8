// A streaming raw-deflate decoder that accepts exactly what zlib's inflate decodes to the
// final block's end, and stops at the first point where zlib would not go on.
//
// It refuses what zlib refuses (too many length or distance codes, over-subscribed or incomplete
// codes other than a single one-bit code, literal/length codes 286-287 and distance codes 30-31
// of the fixed code, a bit-length repeat with nothing before it or past the end, a distance
// before the stream's first byte, a stored length whose complement does not match) and treats a
// stream cut before its end as unclean. Up to where it stops, its output is zlib's, byte for
// byte: the caller hands an unclean stream to zlib for its verdict and skips what was written.
//
// Decoding runs in one pass: a table look-up per symbol (short codes directly, longer ones
// through a second small table), with the bit register topped up by one unaligned load, and
// matches copied a word at a time. The output goes through a window of the last 32 KiB and a
// block of kBlock bytes, handed to a sink each time the block fills and at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TZMInflate {
 public:
  enum TVerdict {
    Going,    // no fault so far; more bytes of the stream are needed
    Ended,    // the final block ended without fault and every byte was handed to the sink
    Unclean,  // zlib meets a fault here, or the stream stops before its end
    Stopped,  // the sink refused a block
  };

  // Where the output goes: a block at a time, in order. False stops the decoding.
  class TSink {
   public:
    virtual bool Put(const uint8_t* data, size_t size) = 0;

   protected:
    ~TSink() = default;
  };

  static constexpr size_t kHistory = 32768;  // the farthest a distance reaches back
  static constexpr size_t kBlock = 256 * 1024;

  // Whether the plain fast loop runs even where the processor has the instructions of a faster
  // one (for the process; for tests of both).
  static void SetPlainLoop(bool plain);

  TZMInflate();
  ~TZMInflate();
  TZMInflate(const TZMInflate&) = delete;
  TZMInflate& operator=(const TZMInflate&) = delete;

  // Starts a new stream.
  void Reset();
  // Where the stream's next `room` bytes are to be written (the buffer grows to take them, and
  // keeps only the bytes a header or symbol still needs, at most about a KiB; none once the
  // stream has ended or stopped). Valid until Commit.
  uint8_t* Space(size_t room);
  // `size` bytes were written at Space(); `last` when no more follow (a stream that has not
  // ended is Unclean then). Decodes as far as the bytes go.
  TVerdict Commit(size_t size, bool last, TSink& sink);
  // The bytes produced so far (handed to the sink, or waiting for the block to fill).
  uint64_t Output() const { return FFlushed + (FOutPos - kHistory); }

  // A decoding table: entries for the first kBits bits of the stream, then sub-tables for
  // longer codes. See the .cpp for the entries' layout.
  template <int kBits, int kSize>
  struct TTable {
    static constexpr int kPrimary = kBits;
    uint32_t Entry[kSize];
  };
  using TLitTable = TTable<11, 2342>;  // 288 symbols of at most 15 bits
  using TDistTable = TTable<8, 402>;   // 32 symbols of at most 15 bits

 private:
  bool StepHeader(bool last);
  bool ReadDynamic();
  bool StepStored(TSink& sink);
  bool StepCodes(bool last, TSink& sink);
  bool Flush(TSink& sink);
  uint64_t Peek() const;
  bool Past() const { return FBit > FAvail * 8; }
  bool Fail(TVerdict v = Unclean);

  enum TStep { Header, Stored, Codes, Done };
  TVerdict FVerdict = Going;
  TStep FStep = Header;
  bool FFinal = false;
  uint32_t FStoredLeft = 0;
  // Input: the bytes not yet decoded, then zero padding.
  std::unique_ptr<uint8_t[]> FIn;
  size_t FCapacity = 0;
  size_t FAvail = 0;  // real bytes in FIn
  uint64_t FBit = 0;  // reading position in FIn, in bits
  // Output: up to kHistory bytes of history before index kHistory, then the block being filled.
  std::unique_ptr<uint8_t[]> FOut;
  size_t FOutPos = kHistory;   // where the next byte goes
  size_t FHistory = kHistory;  // the first byte a distance may reach
  uint64_t FFlushed = 0;       // bytes handed to the sink
  std::unique_ptr<TLitTable> FLit;
  std::unique_ptr<TDistTable> FDist;
  const TLitTable* FCurLit = nullptr;
  const TDistTable* FCurDist = nullptr;
};
