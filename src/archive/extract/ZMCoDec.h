// The codecs: stored (method 0) and deflated (method 8).
#pragma once

#include "archive/extract/ZMEngine.h"
#include "archive/extract/ZMInflate.h"

#include <memory>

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

// Deflated entries that are not encrypted go through TZMInflate, which decodes what zlib decodes
// (several times faster) and stops where zlib would meet a fault or run out of bytes. zlib's raw
// inflate stream then decides the entry, from its first byte again, and decides encrypted
// entries too: its results (zlib errors, a length overrun, a short stream left to the CRC check,
// bytes after the stream's end read and ignored) are the component's contract.
class TZMCoDecInflate : public TZMCoDecs {
 public:
  // Entries of up to this many bytes, compressed and decoded, are read in one piece, larger ones
  // in blocks.
  static constexpr int64_t kWholeEntryLimit = 4 << 20;
  static constexpr unsigned kStreamBlock = 256 * 1024;

  explicit TZMCoDecInflate(TZMEngine& engine);
  ~TZMCoDecInflate() override;
  // zlib status to message id: data 161, file 162, version 163, memory 164, stream 165,
  // other 166 (as codes of the codec module).
  int Execute() override;
  bool Supports(int compressionType) const override { return compressionType == 8; }

 private:
  // zlib over the compressed bytes the engine still has to read. The first `skip` bytes of its
  // output were written already (by the fast decoder, identical): they count for the CRC only.
  int Stream(uint64_t skip = 0);
  // TZMInflate over the compressed bytes the engine reads.
  int Fast();
  // zlib from the entry's first compressed byte again, after `written` bytes of the fast decoder.
  int Restart(uint64_t written);
  std::unique_ptr<TZMInflate> FFast;  // its buffers (about 300 KiB), kept from entry to entry
};

// The negative code for a zlib status (module ZMCoDec).
int ZMZLibError(int zstatus, int line);
