#include "archive/extract/ZMCrypt.h"

#include <cstring>

#include "archive/ZMCrc32.h"
#include "archive/messages/ZMMsg.h"
#include "core/Text.h"

TZMZipCryptor::TZMZipCryptor(TZMEngine& engine) : FCRC32Table(ZMCrc32Table()), FEngine(engine) {}

void TZMZipCryptor::UpdateKeys(uint8_t c) {
  Keys[0] = (Keys[0] >> 8) ^ FCRC32Table[(Keys[0] ^ c) & 0xFF];
  Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * 134775813u + 1;
  Keys[2] = (Keys[2] >> 8) ^ FCRC32Table[(Keys[2] ^ (Keys[1] >> 24)) & 0xFF];
}

void TZMZipCryptor::InitKeys(const uint8_t* pass, size_t length) {
  Keys[0] = 0x12345678u;
  Keys[1] = 0x23456789u;
  Keys[2] = 0x34567890u;
  for (size_t i = 0; i < length; ++i) UpdateKeys(pass[i]);
}

void TZMZipCryptor::Decrypt(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(p[i] ^ DecryptByte());
    UpdateKeys(c);
    p[i] = c;
  }
}

TZMZipDecryptor::TZMZipDecryptor(TZMEngine& engine) : FCryptor(engine), FEngine(engine) {}

int TZMZipDecryptor::DecodeInit(uint8_t refValue) {
  FCryptor.FMyReference = refValue;
  const int64_t n = FEngine.DoReadIn(FCryptor.FCryptHeader, 12);
  if (n != 12) {
    FCryptor.FReady = -1;
    return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_SeekReadError);
  }
  FCryptor.FReady = 0;
  return 0;
}

int TZMZipDecryptor::Unlock(const String& passPhrase) {
  if (FCryptor.FReady < 0) return MakeExtErr(ZM_ZMCoDec, __LINE__, ZS_LOHBadRead);
  if (FCryptor.FReady == 1) return 0;
  if (passPhrase.empty()) return 1;
  const std::string pass = ToAnsi(passPhrase);
  FCryptor.InitKeys(reinterpret_cast<const uint8_t*>(pass.data()), pass.size());
  uint8_t header[12];
  std::memcpy(header, FCryptor.FCryptHeader, 12);
  FCryptor.Decrypt(header, 12);
  if (header[11] != FCryptor.FMyReference) return 1;
  FCryptor.FReady = 1;  // the keys now stand after the header
  return 0;
}

int64_t TZMZipDecryptor::ReadIn(uint8_t* buffer, int64_t count) {
  const int64_t n = FEngine.DoReadIn(buffer, count);
  if (n > 0) FCryptor.Decrypt(buffer, size_t(n));
  return n;
}
