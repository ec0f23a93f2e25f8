// Three minisign key pairs made by the minisign tool for the update tests: A and B (the test
// PKI's two) and C, which no test trusts at first. Texts are signed in a temporary folder.
#pragma once

#include <string>

namespace update_test {

struct TKeyPair {
  std::string Secret;  // the secret key file
  std::string Public;  // the base64 line
  std::string Id;      // the key id as minisign shows it
};
const TKeyPair& KeyA();
const TKeyPair& KeyB();
const TKeyPair& KeyC();

// The signature file of `text` signed by `key` with `trustedComment`.
std::string Sign(const std::string& text, const TKeyPair& key, const std::string& trustedComment);
// `signature` with its trusted comment line replaced (the comment edited without re-signing).
std::string EditComment(const std::string& signature, const std::string& trustedComment);

}  // namespace update_test
