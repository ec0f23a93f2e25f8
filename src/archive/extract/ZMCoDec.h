// The codecs: stored (method 0) and deflated (method 8, zlib raw inflate).
#pragma once

#include "archive/extract/ZMEngine.h"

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

class TZMCoDecStore : public TZMCoDecs {
 public:
  using TZMCoDecs::TZMCoDecs;
  int Execute() override;
  bool Supports(int compressionType) const override { return compressionType == 0; }
};

class TZMCoDecInflate : public TZMCoDecs {
 public:
  using TZMCoDecs::TZMCoDecs;
  // zlib status to message id: data 161, file 162, version 163, memory 164, stream 165,
  // other 166 (as codes of the codec module).
  int Execute() override;
  bool Supports(int compressionType) const override { return compressionType == 8; }
};

// The negative code for a zlib status (module ZMCoDec).
int ZMZLibError(int zstatus, int line);
