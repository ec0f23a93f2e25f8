// The public keys an updater trusts. Key ChavePublica of its own INI holds one or more minisign
// public keys (the base64 line of a ".pub" file) separated by ";". A minisign signature names
// its signer by an 8-byte key id; it is checked with the trusted key of that id and no other,
// so several keys can be trusted at once while a publisher moves from one to the next.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/String.h"
#include "server/Minisign.h"

namespace platform {
class TFileHandle;
}

namespace update {

class TTrustedKeys {
 public:
  // Parses `text`: keys separated by ";" (and, for a key list, line breaks), blanks around each
  // ignored, empty items skipped. The same key given twice counts once; two different keys with
  // one id are refused, as a signature could not tell them apart. False with the reason: no key
  // at all, or an item that is not a key.
  bool Parse(StringView text, String& error);

  // The trusted key whose id is `id`, or nullptr.
  const TMinisignKey* Find(const std::array<uint8_t, 8>& id) const;
  size_t Count() const { return FKeys.size(); }
  // The keys as ChavePublica holds them: their base64 lines joined by ";", in the order given.
  String Text() const;

 private:
  struct TEntry {
    TMinisignKey Key;
    String Line;
  };
  std::vector<TEntry> FKeys;
};

// The trusted key that made `signature`. False with a message that names the signature's key id
// when no trusted key has it.
bool SignerKey(const TTrustedKeys& keys, const TMinisignSignature& signature, TMinisignKey& key,
               String& error);

// Checks an open file, read from its start, against the signature text `sigText` with the key
// of `trustedKeys` (ChavePublica's text) that the signature names; the parsed signature is left
// in `signature`. False with the reason.
bool VerifyOpenFile(platform::TFileHandle& file, std::string_view sigText, StringView trustedKeys,
                    TMinisignSignature& signature, String& error);

}  // namespace update
