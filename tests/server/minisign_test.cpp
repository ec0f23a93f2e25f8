#include <gtest/gtest.h>

#include <functional>

#include "TempDir.h"
#include "TestServer.h"
#include "core/Text.h"
#include "server/Minisign.h"

using namespace server_test;

namespace {

// A signed file in a fresh folder; each case spoils one thing before the check.
struct TCase {
  const char* Name;
  std::function<void(const std::string& file, std::string& key)> Spoil;
  const char16_t* Error;  // start of the expected error; nullptr = accepted
  bool Legacy = false;
};

std::string ReplaceLine(const std::string& text, int index, const std::string& line) {
  std::string out;
  size_t pos = 0;
  for (int i = 0; pos < text.size(); ++i) {
    const size_t end = text.find('\n', pos);
    out += (i == index ? line : text.substr(pos, end - pos)) + "\n";
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

TEST(MinisignTest, VerifiesFilesSignedByTheMinisignTool) {
  const TCase cases[] = {
      {"prehashed", [](auto&, auto&) {}, nullptr},
      {"legacy", [](auto&, auto&) {}, nullptr, true},
      {"crlf line ends",
       [](const std::string& f, std::string&) {
         std::string sig = ReadFile(f + ".minisig"), crlf;
         for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         WriteFile(f + ".minisig", crlf);
       },
       nullptr},
      {"tampered byte",
       [](const std::string& f, std::string&) {
         std::string data = ReadFile(f);
         data[data.size() / 2] ^= 1;
         WriteFile(f, data);
       },
       u"A assinatura não confere com o arquivo"},
      {"tampered byte, legacy",
       [](const std::string& f, std::string&) {
         std::string data = ReadFile(f);
         data[0] ^= 1;
         WriteFile(f, data);
       },
       u"A assinatura não confere com o arquivo", true},
      {"truncated file",
       [](const std::string& f, std::string&) { WriteFile(f, ReadFile(f).substr(0, 1000)); },
       u"A assinatura não confere com o arquivo"},
      {"other signer", [](auto&, std::string& key) { key = Pki().OtherPublicKey; },
       u"Assinatura feita com outra chave"},
      {"altered trusted comment",
       [](const std::string& f, std::string&) {
         WriteFile(f + ".minisig",
                   ReplaceLine(ReadFile(f + ".minisig"), 2, "trusted comment: outra versao"));
       },
       u"A assinatura do comentário confiável não confere"},
      {"missing signature",
       [](const std::string& f, std::string&) { std::remove((f + ".minisig").c_str()); },
       u"Assinatura não encontrada"},
      {"garbage signature",
       [](const std::string& f, std::string&) { WriteFile(f + ".minisig", "<html>404</html>"); },
       u"Assinatura em formato inválido"},
      {"signature line cut",
       [](const std::string& f, std::string&) {
         const std::string sig = ReadFile(f + ".minisig");
         WriteFile(f + ".minisig",
                   ReplaceLine(sig, 1, "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"));
       },
       u"Assinatura em formato inválido"},
      {"no key", [](auto&, std::string& key) { key.clear(); },
       u"Chave pública de verificação das atualizações não configurada"},
      {"malformed key", [](auto&, std::string& key) { key = "RWQ não é base64"; },
       u"Chave pública de verificação das atualizações inválida"},
  };
  std::string payload;
  for (int i = 0; i < 300000; ++i) payload += char(unsigned(i) * 7919u % 251u);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testing_support::TTempDir dir;
    const std::string file = dir.Native() + "/quillon.zip";
    WriteFile(file, payload);
    SignFile(file, Pki().SecretKey, c.Legacy);
    std::string key = Pki().PublicKey;
    c.Spoil(file, key);
    String error;
    const bool ok = VerificaAssinatura(FromUtf8(file), FromUtf8(key), error);
    if (!c.Error) {
      EXPECT_TRUE(ok) << ToUtf8(error);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind(c.Error, 0), 0u) << ToUtf8(error);
    }
  }
}

}  // namespace
