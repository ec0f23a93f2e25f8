/*
 * Checks how a text of trusted public keys is parsed and how an open file is verified with the key
 * that its signature names. The first test feeds TTrustedKeys texts with varied separators,
 * repeats and conflicts, then parses its output again. The second signs one payload with A, B or C
 * and expects either acceptance or an error with a given start.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "SigningKeys.h"
#include "TempDir.h"
#include "TestServer.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "update/TrustedKeys.h"

using namespace update_test;

namespace {

// A key line with B's public key under A's key id: another key that a signature by A would
// name.
std::string ImpostorOfA() {
  // EVP_DecodeBlock counts padding as data bytes. That does no harm here, since a minisign public
  // key has 42 bytes and fills exactly 56 characters without padding.
  auto decode = [](const std::string& line) {
    std::string raw(line.size(), '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                        reinterpret_cast<const unsigned char*>(line.data()), int(line.size()));
    raw.resize(size_t(n));
    return raw;
  };
  std::string raw = decode(KeyB().Public);
  // Bytes 2 to 9 hold the key id, between the 2-byte algorithm and the 32-byte key. Only the id is
  // replaced, so the line stays well formed and the parser has to compare whole keys to notice the
  // clash.
  raw.replace(2, 8, decode(KeyA().Public).substr(2, 8));
  // The buffer needs room for 56 characters and the NUL that EVP_EncodeBlock writes after them.
  // The returned length leaves out the NUL, so the resize drops it.
  std::string line(64, '\0');
  line.resize(
      size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data()),
                             reinterpret_cast<const unsigned char*>(raw.data()), int(raw.size()))));
  return line;
}

TEST(TrustedKeys, ChavePublicaListsKeysSeparatedBySemicolons) {
  const std::string a = KeyA().Public, b = KeyB().Public;
  const struct {
    std::string Text;
    size_t Count;  // 0: refused
    const char16_t* Error;
  } cases[] = {
      {a, 1, nullptr},
      {a + ";" + b, 2, nullptr},
      {"  " + a + " ;\t" + b + " ; ", 2, nullptr},
      {a + "\r\n" + b + "\n", 2, nullptr},
      // One key given twice counts once.
      {a + ";" + b + ";" + a, 2, nullptr},
      {"", 0, u"Chave pública de verificação das atualizações não configurada"},
      {" ; ;", 0, u"Chave pública de verificação das atualizações não configurada"},
      {a + ";RWQnotakey", 0, u"Chave pública de verificação das atualizações inválida"},
      // Two different keys with one id: a signature could not tell which one made it.
      {a + ";" + ImpostorOfA(), 0, u"Duas chaves públicas diferentes com a mesma identificação"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    update::TTrustedKeys keys;
    String error;
    ASSERT_EQ(keys.Parse(FromUtf8(c.Text), error), c.Count > 0) << ToUtf8(error);
    if (c.Count == 0) {
      EXPECT_EQ(error.rfind(c.Error, 0), 0u) << ToUtf8(error);
      continue;
    }
    EXPECT_EQ(keys.Count(), c.Count);
    // The text form must be stable: parsing it again succeeds and gives the same text, so a stored
    // key list can be loaded and saved without changing.
    update::TTrustedKeys again;
    ASSERT_TRUE(again.Parse(keys.Text(), error));
    EXPECT_EQ(again.Text(), keys.Text());
  }
}

TEST(TrustedKeys, ASignatureIsCheckedWithTheTrustedKeyOfItsKeyId) {
  testing_support::TTempDir dir;
  const std::string payload = "PK\x03\x04 release";
  const std::string trusted = KeyA().Public + ";" + KeyB().Public;
  const struct {
    const char* Name;
    const TKeyPair& Signer;
    std::string Keys;
    std::string Error;  // start of the error; empty = accepted
  } cases[] = {
      {"first trusted key", KeyA(), trusted, ""},
      {"second trusted key", KeyB(), trusted, ""},
      {"second key alone", KeyB(), KeyB().Public, ""},
      {"unknown key id", KeyC(), trusted,
       "Assinatura feita com outra chave (chave " + KeyC().Id + ", que não está entre"},
      {"no key", KeyA(), "", "Chave pública de verificação das atualizações não configurada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const String file = dir / u"quillon.zip";
    testing_support::WriteFileBytes(file, payload);
    const std::string sig = Sign(payload, c.Signer, "quillon 1.0.0.0");
    // Declared inside the loop, so the handle of one case, opened with writing denied to others,
    // is gone before the next case rewrites the file.
    std::unique_ptr<platform::TFileHandle> handle;
    ASSERT_EQ(platform::Env::Default().OpenFile(file, platform::TAccess::Read,
                                                platform::TShare::DenyWrite,
                                                platform::TCreate::OpenExisting, handle),
              0);
    TMinisignSignature signature;
    String error;
    const bool ok = update::VerifyOpenFile(*handle, sig, FromUtf8(c.Keys), signature, error);
    EXPECT_EQ(ok, c.Error.empty()) << ToUtf8(error);
    if (!c.Error.empty()) {
      EXPECT_EQ(ToUtf8(error).rfind(c.Error, 0), 0u) << ToUtf8(error);
    }
  }
}

}  // namespace
