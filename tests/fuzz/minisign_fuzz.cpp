// The minisign parsers on arbitrary bytes: the input is read as a signature file and, line by
// line, as public keys; a signature and key that both parse are run through the verifier.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Text.h"
#include "server/Minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TMinisignSignature signature;
  String error;
  const bool signatureParsed = ParseMinisignSignature(text, signature, error);
  TMinisignKey key;
  bool keyParsed = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    keyParsed |= ParseMinisignKey(FromUtf8(text.substr(pos, end - pos)), key, error);
    pos = end + 1;
  }
  if (signatureParsed && keyParsed) {
    TMinisignVerifier verifier(signature, key);
    verifier.Update(data, size);
    verifier.Final(error);
  }
  return 0;
}
