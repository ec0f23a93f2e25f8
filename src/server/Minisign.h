// Detached signatures in minisign's format (Ed25519), checked with OpenSSL. Update packages are
// published with one beside them ("quillon.zip" and "quillon.zip.minisig"); the download checks
// it before the package replaces the previous one, and the install phase checks it again
// before extracting.
//
// Signature file, four lines:
//   untrusted comment: <text>
//   base64( "ED" | key id (8) | Ed25519 signature of the BLAKE2b-512 hash of the file (64) )
//   trusted comment: <text>
//   base64( Ed25519 signature of the 64 signature bytes followed by the trusted comment )
// The legacy algorithm "Ed" signs the file's bytes themselves. Public key: the base64 line of
// "Ed" | key id (8) | Ed25519 public key (32).
//
// Every error text is Portuguese, ready to be shown to the user.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/String.h"

namespace platform {
class TFileHandle;
}

struct TMinisignKey {
  std::array<uint8_t, 8> KeyId{};
  std::array<uint8_t, 32> PublicKey{};
};

struct TMinisignSignature {
  bool Prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<uint8_t, 8> KeyId{};
  std::array<uint8_t, 64> Signature{};
  std::string TrustedComment;  // as signed: the text after "trusted comment: "
  std::array<uint8_t, 64> GlobalSignature{};
};

// The largest signature file accepted.
constexpr size_t kMaxMinisigSize = 64 << 10;
// Legacy signatures need the whole file in memory; larger files must be signed prehashed.
constexpr uint64_t kMaxLegacySignedSize = 64ull << 20;

// A key id as minisign shows it: the 8 bytes read as a little-endian number, in hex.
String MinisignKeyIdText(const std::array<uint8_t, 8>& id);

// Parses the base64 line of a public key (blanks around it ignored). False with the reason.
bool ParseMinisignKey(StringView text, TMinisignKey& key, String& error);
// Parses the text of a signature file. False with the reason.
bool ParseMinisignSignature(std::string_view text, TMinisignSignature& signature, String& error);

// Checks one file against a parsed signature and key, fed piece by piece in order; memory stays
// flat for prehashed signatures.
class TMinisignVerifier {
 public:
  TMinisignVerifier(const TMinisignSignature& signature, const TMinisignKey& key);
  ~TMinisignVerifier();
  TMinisignVerifier(const TMinisignVerifier&) = delete;
  TMinisignVerifier& operator=(const TMinisignVerifier&) = delete;

  void Update(const void* data, size_t size);
  // True when the key is the signer's, the signature matches the bytes fed and the trusted
  // comment's signature matches too; otherwise false with the reason.
  bool Final(String& error);

 private:
  const TMinisignSignature& FSignature;
  const TMinisignKey& FKey;
  void* FHash = nullptr;  // EVP_MD_CTX* (prehashed)
  std::string FLegacyData;
  uint64_t FSize = 0;
};

// Checks the file `Arquivo` against its signature file `Arquivo` + ".minisig" with the public key
// `ChavePublica` (the base64 line). True when it checks out; false with the reason in `Erro`
// (an empty key, a missing or malformed signature file, another signer, altered bytes).
bool VerificaAssinatura(const String& Arquivo, const String& ChavePublica, String& Erro);

// Checks the trusted comment's own signature, which needs only the signature file and the key:
// the comment can be relied on before the file it signs has arrived. False with the reason.
bool VerifyTrustedComment(const TMinisignSignature& signature, const TMinisignKey& key,
                          String& error);

// Checks an open file, read from its start to its end, against the signature text `sigText`
// with the public key `ChavePublica`; the parsed signature is left in `signature`. The file is
// left positioned at its end. What was checked is what the open file holds, whatever later
// happens to its name. False with the reason.
bool VerifyOpenFile(platform::TFileHandle& file, std::string_view sigText,
                    const String& ChavePublica, TMinisignSignature& signature, String& error);
// The same with the signature and the key already parsed.
bool VerifyOpenFile(platform::TFileHandle& file, const TMinisignSignature& signature,
                    const TMinisignKey& key, String& error);
