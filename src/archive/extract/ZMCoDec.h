// The codecs: stored (method 0) and deflated (method 8).
#pragma once

#include "archive/extract/ZMEngine.h"

#include <memory>

struct inflate_state;
struct libdeflate_decompressor;

class TZMCoDecBase {
 public:
  virtual ~TZMCoDecBase() = default;
  // Runs the whole entry; 0 or a negative code. Leaves the CRC of the output in the engine.
  virtual int Execute() = 0;
  // Prepares for a method; 0 or a negative code.
  virtual int Initial(int compressionType) = 0;
  virtual bool Supports(int compressionType) const = 0;
};

class TZMCoDecs : public TZMCoDecBase {
 public:
  explicit TZMCoDecs(TZMEngine& engine) : FMyEngine(engine) {}
  // 70 when the method is not supported.
  int Initial(int compressionType) override;

 protected:
  TZMEngine& FMyEngine;
};

// Copies in blocks of kStoreBlock bytes, large enough to pass the read-ahead and the gathering
// writer straight through.
class TZMCoDecStore : public TZMCoDecs {
 public:
  static constexpr unsigned kStoreBlock = 256 * 1024;

  using TZMCoDecs::TZMCoDecs;
  int Execute() override;
  bool Supports(int compressionType) const override { return compressionType == 0; }
};

// Entries of at most kWholeEntryLimit bytes, compressed and decoded, that are not encrypted are
// read whole and decoded in one call (libdeflate, several times faster than zlib's streaming
// inflate); any whose data libdeflate does not decode exactly to the stored size goes through
// zlib's raw inflate stream, whose results (zlib errors, a length overrun, a short stream left
// to the CRC check) are the component's contract. Larger or encrypted entries stream through
// ISA-L's inflate (about twice zlib's speed) with the same contract: bad data is zlib's data
// error, a short stream is left to the checks and bytes after the stream's end are read and
// ignored.
class TZMCoDecInflate : public TZMCoDecs {
 public:
  static constexpr int64_t kWholeEntryLimit = 4 << 20;
  static constexpr unsigned kStreamBlock = 256 * 1024;

  explicit TZMCoDecInflate(TZMEngine& engine);
  ~TZMCoDecInflate() override;
  // zlib status to message id: data 161, file 162, version 163, memory 164, stream 165,
  // other 166 (as codes of the codec module).
  int Execute() override;
  bool Supports(int compressionType) const override { return compressionType == 8; }

 private:
  // zlib over the compressed bytes: those in `held` first (already read and reported), then
  // whatever the engine still has to read.
  int Stream(const uint8_t* held, size_t heldSize);
  // ISA-L over the compressed bytes the engine reads.
  int StreamFast();
  libdeflate_decompressor* FWhole = nullptr;
  std::unique_ptr<inflate_state> FFast;  // its state (tens of KiB), kept from entry to entry
};

// The negative code for a zlib status (module ZMCoDec).
int ZMZLibError(int zstatus, int line);
