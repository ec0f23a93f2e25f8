/*
 * Computes SHA-256 through OpenSSL's EVP interface, either piece by piece with TSha256 or over a
 * whole file. HashFile opens the path and hands it to HashOpenFile, which feeds blocks to one
 * TSha256. File errors come back as codes, while a failure to set up or finish the hash throws.
 */
#include "update/ContentHash.h"

#include <openssl/evp.h>

#include <vector>

#include "core/Exception.h"
#include "platform/OsError.h"

namespace update {

struct TSha256::TState {
  EVP_MD_CTX* Context = EVP_MD_CTX_new();
  ~TState() { EVP_MD_CTX_free(Context); }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  if (!FState->Context || EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr) != 1)
    throw Exception(u"Não foi possível calcular o resumo SHA-256");
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, size_t size) {
  if (size) EVP_DigestUpdate(FState->Context, data, size);
}

std::string TSha256::HexFinal() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(FState->Context, digest, &length) != 1)
    throw Exception(u"Não foi possível calcular o resumo SHA-256");
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF becomes "af", and the 32 bytes give 64 digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

int HashOpenFile(platform::TFileHandle& file, std::string& sha256, int64_t& size) {
  int64_t position = 0;
  if (int err = file.Seek(0, platform::TSeekOrigin::Begin, position)) return err;
  TSha256 hash;
  std::vector<char> buffer(1 << 18);
  size = 0;
  // A block shorter than the buffer marks the end. `got` starts at the full size to enter the
  // loop; a file of exactly 262144 bytes takes a second read, which gets 0.
  for (size_t got = buffer.size(); got == buffer.size();) {
    if (int err = file.Read(buffer.data(), buffer.size(), got)) return err;
    hash.Update(buffer.data(), got);
    size += int64_t(got);
  }
  // Set only on success; after a read error `sha256` keeps its old value.
  sha256 = hash.HexFinal();
  return 0;
}

int HashFile(const String& path, std::string& sha256, int64_t& size) {
  platform::Env& env = platform::Env::Default();
  if (!env.FileExists(path)) return platform::kErrorFileNotFound;
  std::unique_ptr<platform::TFileHandle> file;
  if (int err = env.OpenFile(path, platform::TAccess::Read, platform::TShare::DenyWrite,
                             platform::TCreate::OpenExisting, file))
    return err;
  return HashOpenFile(*file, sha256, size);
}

}  // namespace update
