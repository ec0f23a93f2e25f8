// Follows a raw deflate stream the way zlib's inflate reads it, without producing its output,
// to tell whether zlib would decode it to its final block's end without an error.
//
// The fast decoders accept some streams that zlib refuses (too many length or distance codes,
// literal/length codes 286-287 and distance codes 30-31 of the fixed code, incomplete Huffman
// codes) and stop short on others that zlib still decodes (a stream cut inside its last
// symbols). The codecs use their output only for a stream this check has seen end cleanly; zlib
// decides every other one.
//
// Reading a symbol waits for the one before (its length says where the next starts). Blocks in
// which no symbol can be a fault are therefore read two places at once, which the processor
// overlaps (see Paired): about a fifth faster than reading them one symbol after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TZMDeflateCheck {
 public:
  enum TVerdict {
    Going,    // no fault so far and the final block not ended yet
    Ended,    // the final block ended without fault; later bytes do not belong to the stream
    Unclean,  // zlib meets a fault, or the stream stops before its end: zlib must decide
  };

  TZMDeflateCheck();
  // Starts a new stream.
  void Reset();
  // Follows the next `size` bytes of the stream; `last` when no more follow (then a stream that
  // has not ended is answered Unclean). Bytes are kept across calls only as far as a header or
  // a symbol still needs them (at most about a KiB).
  TVerdict Feed(const uint8_t* data, size_t size, bool last);
  TVerdict Verdict() const { return FVerdict; }
  // The bytes zlib produces up to where the check stands.
  uint64_t Output() const { return FOut; }

  // A canonical Huffman code as zlib builds it: a direct table for short codes, the counts and
  // sorted symbols for the rest.
  struct TCode {
    static constexpr int kFastBits = 10;
    // symbol << 8 | extra bits << 4 | length; 0 = longer code or unused pattern. The extra bits
    // are those following a length or distance symbol, so that a symbol and its extra bits are
    // passed over without a look-up in between.
    uint32_t Fast[1 << kFastBits];
    uint16_t Count[16];
    uint16_t Symbol[320];
    bool Complete;  // every pattern of bits starts a symbol
  };

  // The reading position in the stream: the next bits in a register, topped up from P.
  struct TChain {
    const uint8_t* P;
    uint64_t Bits;
    unsigned Left;  // bits in Bits
    uint64_t Out;   // bytes produced up to here
  };

 private:
  enum TStep { Header, Stored, Codes, Done };
  // One step at the current position; false when it needs bytes not yet fed.
  bool StepHeader(bool last);
  bool StepStored();
  bool StepCodes(bool last);
  void Paired(TChain& a, uint64_t limit);
  bool ReadDynamic();
  bool Fail();
  uint64_t Peek() const;
  bool Past() const { return FBit > FAvail * 8; }

  TVerdict FVerdict = Going;
  TStep FStep = Header;
  bool FFinal = false;
  uint64_t FOut = 0;
  uint32_t FStoredLeft = 0;
  // The bytes not yet passed, then zero padding; grown without clearing, as every byte read is
  // written first.
  std::unique_ptr<uint8_t[]> FBuf;
  size_t FCapacity = 0;
  size_t FAvail = 0;  // real bytes in FBuf
  uint64_t FBit = 0;  // position in FBuf, in bits
  TCode FLit, FDist;
  const TCode* FCurLit = nullptr;
  const TCode* FCurDist = nullptr;
  bool FPairable = false;  // no symbol of the current block can be a fault (complete codes)
  // Where the second chain of Paired started its symbols, and the bytes it had produced there.
  std::unique_ptr<uint32_t[]> FRecords;
};
