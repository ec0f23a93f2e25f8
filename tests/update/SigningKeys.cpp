/*
 * Supplies the update tests with key pairs and real signatures. A and B wrap the test PKI's keys,
 * while C is generated by the minisign program on first use; each pair is built once and then
 * shared by reference. Signing passes through files in one temporary folder kept until the process
 * ends.
 */
#include "SigningKeys.h"

#include "HostShell.h"
#include "TempDir.h"
#include "TestServer.h"
#include "core/Text.h"
#include "server/Minisign.h"

namespace update_test {

namespace {

std::string Quote(const std::string& path) {
  return testing_support::ShellQuote(testing_support::HostPath(FromUtf8(path)));
}

TKeyPair Pair(const std::string& secret, const std::string& publicLine) {
  TMinisignKey key;
  String error;
  if (!ParseMinisignKey(FromUtf8(publicLine), key, error)) throw std::runtime_error("bad key");
  return {secret, publicLine, ToUtf8(MinisignKeyIdText(key.KeyId))};
}

testing_support::TTempDir& Folder() {
  static testing_support::TTempDir dir;
  return dir;
}

}  // namespace

const TKeyPair& KeyA() {
  static const TKeyPair pair = Pair(server_test::Pki().SecretKey, server_test::Pki().PublicKey);
  return pair;
}

const TKeyPair& KeyB() {
  static const TKeyPair pair =
      Pair(server_test::Pki().OtherSecretKey, server_test::Pki().OtherPublicKey);
  return pair;
}

const TKeyPair& KeyC() {
  static const TKeyPair pair = [] {
    const std::string base = Folder().Native() + "/c";
    // -W makes a key without a password, so nothing has to be typed.
    server_test::Run("minisign -G -W -p " + Quote(base + ".pub") + " -s " + Quote(base + ".key") +
                     " </dev/null >/dev/null");
    const std::string pub = server_test::ReadFile(base + ".pub");
    // The first line of the .pub file is a comment; the key is the second.
    const size_t line = pub.find('\n') + 1;
    return Pair(base + ".key", pub.substr(line, pub.find('\n', line) - line));
  }();
  return pair;
}

std::string Sign(const std::string& text, const TKeyPair& key, const std::string& trustedComment) {
  // Each call overwrites the same file, so calls must not overlap.
  const std::string file = Folder().Native() + "/signed";
  server_test::WriteFile(file, text);
  server_test::SignFile(file, key.Secret, false, trustedComment);
  return server_test::ReadFile(file + ".minisig");
}

std::string EditComment(const std::string& signature, const std::string& trustedComment) {
  // The leading newline keeps the search from matching inside "untrusted comment: ", and + 1 steps
  // past it.
  const size_t start = signature.find("\ntrusted comment: ") + 1;
  const size_t end = signature.find('\n', start);
  return signature.substr(0, start) + "trusted comment: " + trustedComment + signature.substr(end);
}

}  // namespace update_test
