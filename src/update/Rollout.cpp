#include "update/Rollout.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <string>

#include "core/Exception.h"
#include "core/Text.h"

namespace update {

String NewIdentifier() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw Exception(u"Não foi possível gerar o identificador deste computador");
  static const char16_t kHex[] = u"0123456789abcdef";
  String text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

bool IsIdentifier(StringView text) {
  if (text.size() != 32) return false;
  for (char16_t c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

int RolloutPlace(StringView identifier, StringView version) {
  const std::string input = ToUtf8(identifier) + "\n" + ToUtf8(version);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < 8)
    throw Exception(u"Não foi possível calcular o resumo SHA-256");
  uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = (n << 8) | digest[i];
  return int(n % 10000);
}

bool InRollout(StringView identifier, StringView version, int percent, bool critical) {
  if (critical) return true;
  return RolloutPlace(identifier, version) < percent * 100;
}

}  // namespace update
