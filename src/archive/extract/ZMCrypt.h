// Traditional PKWARE decryption (ZIP application note, "Traditional PKWARE Decryption").
#pragma once

#include <cstdint>

#include "archive/extract/ZMEngine.h"
#include "core/String.h"

class TZMCryptorBase {
 public:
  virtual ~TZMCryptorBase() = default;
  // -1 failed, 0 header read, 1 unlocked.
  virtual int State() const = 0;
  virtual void Clear() = 0;
  virtual bool Supports(TZMCryptTypes cryptType) const = 0;
};

class TZMDecryptorBase : public TZMCryptorBase {
 public:
  // Stores the check byte and reads the 12-byte header through the engine's counted reading
  // (so it counts against the compressed size). 0, or 114 when fewer than 12 bytes came.
  virtual int DecodeInit(uint8_t refValue) = 0;
  // Reads and decrypts.
  virtual int64_t ReadIn(uint8_t* buffer, int64_t count) = 0;
  // 0 unlocked, 1 wrong pass phrase (an empty one is never tried), negative when the header
  // could not be read.
  virtual int Unlock(const String& passPhrase) = 0;
};

// The keys and the header.
class TZMZipCryptor {
 public:
  explicit TZMZipCryptor(TZMEngine& engine);
  void InitKeys(const uint8_t* pass, size_t length);
  uint8_t DecryptByte() const {
    const uint32_t t = (Keys[2] & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
  }
  void UpdateKeys(uint8_t c);
  void Decrypt(uint8_t* p, size_t n);

  const uint32_t* FCRC32Table;
  uint8_t FCryptHeader[12] = {};
  TZMEngine& FEngine;
  uint8_t FMyReference = 0;
  int FReady = 0;
  uint32_t Keys[3] = {};
};

class TZMZipDecryptor : public TZMDecryptorBase {
 public:
  explicit TZMZipDecryptor(TZMEngine& engine);
  int State() const override { return FCryptor.FReady; }
  void Clear() override { FCryptor.FReady = 0; }
  bool Supports(TZMCryptTypes cryptType) const override { return cryptType == ZcZip; }
  int DecodeInit(uint8_t refValue) override;
  int64_t ReadIn(uint8_t* buffer, int64_t count) override;
  int Unlock(const String& passPhrase) override;

 private:
  TZMZipCryptor FCryptor;
  TZMEngine& FEngine;
};
