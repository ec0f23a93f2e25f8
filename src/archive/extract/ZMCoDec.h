// The codecs: stored (method 0) and deflated (method 8).
#pragma once

#include "archive/extract/ZMDeflateCheck.h"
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

// Deflated entries that are not encrypted go through fast decoders: those of at most
// kWholeEntryLimit bytes, compressed and decoded, are read whole and decoded in one call
// (libdeflate, several times faster than zlib's streaming inflate), larger ones stream through
// ISA-L's inflate (about twice zlib's speed). Their output is used only for a stream that
// TZMDeflateCheck, following it as zlib reads it, has seen end without fault, and that the fast
// decoder decoded without failure. zlib's raw inflate stream decides every other entry, and
// encrypted ones: its results (zlib errors, a length overrun, a short stream left to the CRC
// check, bytes after the stream's end read and ignored) are the component's contract whatever
// the entry's size.
class TZMCoDecInflate : public TZMCoDecs {
 public:
  static constexpr int64_t kWholeEntryLimit = 4 << 20;
  static constexpr unsigned kStreamBlock = 256 * 1024;

  // Whether entries streamed through ISA-L are checked on a thread beside the decoding (by
  // default where there are two processors or more); for tests of both ways.
  static bool CheckBeside();
  static void SetCheckBeside(bool on);

  explicit TZMCoDecInflate(TZMEngine& engine);
  ~TZMCoDecInflate() override;
  // zlib status to message id: data 161, file 162, version 163, memory 164, stream 165,
  // other 166 (as codes of the codec module).
  int Execute() override;
  bool Supports(int compressionType) const override { return compressionType == 8; }

 private:
  // zlib over the compressed bytes: those in `held` first (already read and reported), then
  // whatever the engine still has to read. The first `skip` bytes of its output were written
  // already (by a fast decoder, identical): they count for the CRC only.
  int Stream(const uint8_t* held, size_t heldSize, uint64_t skip = 0);
  // ISA-L over the compressed bytes the engine reads, one block behind the check.
  int StreamFast();
  // zlib from the entry's first compressed byte again, after `written` bytes of a fast decoder.
  int Restart(uint64_t written);
  libdeflate_decompressor* FWhole = nullptr;
  std::unique_ptr<inflate_state> FFast;     // its state (tens of KiB), kept from entry to entry
  std::unique_ptr<TZMDeflateCheck> FCheck;  // likewise
};

// The negative code for a zlib status (module ZMCoDec).
int ZMZLibError(int zstatus, int line);
