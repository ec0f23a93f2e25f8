// E-mail sending against real SMTP servers (aiosmtpd on 127.0.0.1, started here): the message
// as the server received it, logins, TLS from the first byte with a test authority, the second
// attempt without login, and the failures each method reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <openssl/sha.h>

#include "HostShell.h"
#include "TempDir.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "util/SmtpClient.h"
#include "util/UUtils.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "util2";
const String kPassword = u"segredo";

// The program's folder is a test folder (its INI names the test authority); waits are recorded.
class TMailEnv : public platform::EnvWrapper {
 public:
  TMailEnv() : EnvWrapper(platform::Env::Default()) {}
  String Exe;
  std::vector<unsigned> Sleeps;
  String ExecutablePath() override { return Exe; }
  void Sleep(unsigned ms) override { Sleeps.push_back(ms); }
};

using TSummary = std::multimap<std::string, std::string>;

std::string One(const TSummary& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() ? "<none>" : it->second;
}

std::vector<std::string> All(const TSummary& s, const std::string& key) {
  std::vector<std::string> values;
  for (auto [it, end] = s.equal_range(key); it != end; ++it) values.push_back(it->second);
  return values;
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

std::string U8(const String& s) { return ToUtf8(s); }
String U16(const std::string& s) { return FromUtf8(s); }

class Email : public testing::Test {
 protected:
  static inline std::unique_ptr<testing_support::TTempDir> Temp;
  static inline fs::path Folder;
  static inline std::map<std::string, int> Ports;
  static inline int Seen = 0;

  static void SetUpTestSuite() {
    Temp = std::make_unique<testing_support::TTempDir>();
    Folder = Temp->Native();
    fs::create_directories(Folder / "app");
    // In the background under `timeout`, which stays its parent until it ends, so the server
    // outlives the shell that starts it and never outlives a test run that died.
    ASSERT_EQ(
        testing_support::RunHostCommand(
            "timeout 1800 /usr/bin/python3 " +
            testing_support::ShellQuote((kFixtures / "smtp_server.py").generic_string()) + " " +
            testing_support::ShellQuote(testing_support::HostPath(U16(Folder.string()))) +
            " >/dev/null 2>&1 &"),
        0);
    platform::Env& env = platform::Env::Default();
    for (int i = 0; i < 300 && !fs::exists(Folder / "ports"); ++i) env.Sleep(50);
    std::ifstream in(Folder / "ports");
    std::string name;
    int port = 0;
    while (in >> name >> port) Ports[name] = port;
    ASSERT_EQ(Ports.size(), 5u) << "the SMTP test servers did not start";
  }
  static void TearDownTestSuite() {
    std::ofstream(Folder / "stop").put('\n');
    Temp.reset();
  }

  void SetUp() override {
    FEnv.Exe = U16((Folder / "app" / "velmo.exe").string());
    FInstalled = std::make_unique<platform::ScopedEnv>(FEnv);
    TUtil::SetIni(u"Servidor", u"CertificadosCA", U16((Folder / "ca.pem").string()),
                  U16((Folder / "app" / "velmo.ini").string()));
  }
  void TearDown() override {
    FInstalled.reset();
    util::SetSmtpTimeLimitCap(0);
  }

  static String Port(const char* name) { return IntToStr(Ports[name]); }

  // The summary of the next message the servers accepted; fails when none arrived.
  static TSummary NextMessage() {
    const fs::path file = Folder / ("msg-" + std::to_string(Seen + 1) + ".txt");
    TSummary summary;
    if (!fs::exists(file)) {
      ADD_FAILURE() << "no message was delivered";
      return summary;
    }
    ++Seen;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos)
        summary.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return summary;
  }
  static bool NothingDelivered() {
    return !fs::exists(Folder / ("msg-" + std::to_string(Seen + 1) + ".txt"));
  }

  static fs::path WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path path = Folder / "files" / fs::path(U16(name));  // UTF-8 on every system
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  TMailEnv FEnv;
  std::unique_ptr<platform::ScopedEnv> FInstalled;
};

TEST_F(Email, FullMessageOverTlsWithLogin) {
  const std::string pdf = "%PDF-1.4\n" + std::string(70000, '\x07') + "\n%%EOF\n";
  const std::string xml = "<nfeProc versao=\"4.00\">Ação</nfeProc>";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\0');
  const fs::path a1 = WriteFile("NFe 123.pdf", pdf);
  const fs::path a2 = WriteFile("nfe.xml", xml);
  const fs::path img = WriteFile("logo.png", png);
  const String body =
      u"<p>Olá, segue a nota fiscal de março — obrigado.</p><img src=\"cid:logo.png\">";
  const String subject = u"Nota fiscal nº 123 de Ação & Cia — março";

  const String result = TUtil::EnviarEMail2(
      u"LOCALHOST", Port("tls"), u"usuario", kPassword, u"nfe@emissor.test", u"Emissor Ltda",
      u"\"Silva, João\" <joao@cliente.test>, maria@cliente.test", subject, body,
      u"contador@escritorio.test", u"arquivo@emissor.test",
      U16(a1.string() + "; ;  ;" + (Folder / "files" / "missing.pdf").string() + ";  " +
          a2.string() + " "),
      U16(img.string()), u"1");
  ASSERT_EQ(U8(result), "0");

  const TSummary m = NextMessage();
  EXPECT_EQ(One(m, "listener"), "tls");
  EXPECT_EQ(One(m, "auth"), "usuario");
  EXPECT_EQ(One(m, "mail_from"), "nfe@emissor.test");
  EXPECT_EQ(All(m, "rcpt"),
            (std::vector<std::string>{"joao@cliente.test", "maria@cliente.test",
                                      "contador@escritorio.test", "arquivo@emissor.test"}));
  EXPECT_EQ(One(m, "header.From"), "Emissor Ltda <nfe@emissor.test>");
  EXPECT_EQ(One(m, "header.To"), "\"Silva, João\" <joao@cliente.test>, maria@cliente.test");
  EXPECT_EQ(One(m, "header.Cc"), "contador@escritorio.test");
  EXPECT_EQ(One(m, "header.Bcc"), "<none>");  // blind copies travel in the envelope only
  EXPECT_EQ(One(m, "header.Subject"), U8(subject));
  EXPECT_EQ(One(m, "header.X-Priority"), "3 (Normal)");
  EXPECT_EQ(One(m, "header.MIME-Version"), "1.0");
  EXPECT_TRUE(std::regex_match(One(m, "header.Date"),
                               std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                          "\\d{2}:\\d{2}:\\d{2} \\+0000")))
      << One(m, "header.Date");
  EXPECT_EQ(One(m, "content_type"), "multipart/related");
  EXPECT_EQ(One(m, "boundary"), "yes");
  ASSERT_EQ(One(m, "parts"), "4");

  EXPECT_EQ(One(m, "part0.type"), "text/html");
  EXPECT_EQ(One(m, "part0.charset"), "iso-8859-1");
  // The em dash lies outside ISO-8859-1 and travels as a character reference.
  EXPECT_EQ(One(m, "part0.text"),
            "<p>Olá, segue a nota fiscal de março &#8212; obrigado.</p><img src=\"cid:logo.png\">");

  EXPECT_EQ(One(m, "part1.filename"), "NFe 123.pdf");
  EXPECT_EQ(One(m, "part1.disposition"), "attachment");
  EXPECT_EQ(One(m, "part1.type"), "application/pdf");
  EXPECT_EQ(One(m, "part1.sha256"), Sha256(pdf));
  EXPECT_EQ(One(m, "part2.filename"), "nfe.xml");
  EXPECT_EQ(One(m, "part2.sha256"), Sha256(xml));

  EXPECT_EQ(One(m, "part3.type"), "image/jpg");
  EXPECT_EQ(One(m, "part3.content_id"), "<logo.png>");
  EXPECT_EQ(One(m, "part3.disposition"), "inline");
  EXPECT_EQ(One(m, "part3.sha256"), Sha256(png));
}

TEST_F(Email, EnviarEMail2WithoutAuthenticationNeverLogsIn) {
  const String result = TUtil::EnviarEMail2(
      u"127.0.0.1", Port("plain"), u"usuario", kPassword, u"nfe@emissor.test", u"", u"a@b.test",
      u"Plain\r\nX-Injected: 1", u"<b>x</b>", u"", u"", u"", u"", u"0");
  ASSERT_EQ(U8(result), "0");
  const TSummary m = NextMessage();
  EXPECT_EQ(One(m, "listener"), "plain");
  EXPECT_EQ(One(m, "auth"), "-");
  EXPECT_EQ(One(m, "header.From"), "nfe@emissor.test");
  EXPECT_EQ(One(m, "header.Cc"), "<none>");
  // A line break in the subject stays inside the subject.
  EXPECT_EQ(One(m, "header.X-Injected"), "<none>");
  EXPECT_EQ(One(m, "header.Subject"), "Plain\\r\\nX-Injected: 1");
  EXPECT_EQ(One(m, "parts"), "1");
}

TEST_F(Email, EnviarEMail2Failures) {
  struct Case {
    const char* name;
    String host, port, password, authenticate;
    bool trustTestAuthority;
    const char* expected;  // a piece of the error text
  } cases[] = {
      {"login refused", u"localhost", Port("tls"), u"errada", u"1", true, "Login denied"},
      {"untrusted server", u"localhost", Port("tls"), kPassword, u"1", false, "certificate"},
      {"nobody listening", u"127.0.0.1", u"1", kPassword, u"0", true, "connect"},
      {"server never answers", u"127.0.0.1", Port("silent"), kPassword, u"0", true, "time"},
      {"port not a number", u"127.0.0.1", u"25a", kPassword, u"0", true,
       "'25a' is not a valid integer value"},
      {"host with a path", u"localhost/x?y", Port("plain"), kPassword, u"0", true, "inválido"},
  };
  for (const Case& c : cases) {
    // Only the silent server needs the shortened limit; a loaded machine may take longer for
    // the others' TLS handshakes.
    util::SetSmtpTimeLimitCap(c.port == Port("silent") ? 1000 : 0);
    if (!c.trustTestAuthority)
      TUtil::SetIni(u"Servidor", u"CertificadosCA", u"", U16((Folder / "app/velmo.ini").string()));
    const std::string result =
        U8(TUtil::EnviarEMail2(c.host, c.port, u"usuario", c.password, u"nfe@emissor.test", u"",
                               u"a@b.test", u"s", u"t", u"", u"", u"", u"", c.authenticate));
    EXPECT_EQ(result.rfind("#Erro: ", 0), 0u) << c.name << ": " << result;
    EXPECT_NE(result.find(c.expected), std::string::npos) << c.name << ": " << result;
    EXPECT_EQ(result.find(U8(c.password)), std::string::npos) << c.name << ": " << result;
    SetUp();
  }
  // A line break in an address cannot add an SMTP command.
  EXPECT_EQ(U8(TUtil::EnviarEMail2(u"127.0.0.1", Port("plain"), u"", u"", u"nfe@emissor.test", u"",
                                   u"a@b.test\r\nRCPT TO:c@d.test", u"s", u"t", u"", u"", u"", u"",
                                   u"0")),
            "#Erro: Endereço de e-mail inválido: a@b.test\r\nRCPT TO:c@d.test");
  EXPECT_TRUE(NothingDelivered());
}

// A server that goes silent after the message's final ".": the reply times out, and the client
// closes the connection without a QUIT (which would only wait a whole time limit again).
// EnviaMail's second attempt opens a connection of its own and ends it the same way.
TEST_F(Email, NoQuitAfterATimeOut) {
  util::SetSmtpTimeLimitCap(1000);
  struct Case {
    const char* name;
    std::function<String()> send;
    const char* result;  // the start of the answer
    int connections;
  } cases[] = {
      {"EnviarEMail2",
       [] {
         return TUtil::EnviarEMail2(u"127.0.0.1", Port("mute"), u"", u"", u"nfe@emissor.test", u"",
                                    u"a@b.test", u"s", u"t", u"", u"", u"", u"", u"0");
       },
       "#Erro: ", 1},
      {"EnviaMail",
       [] {
         return TUtil::EnviaMail(u"v@loja.test", u"", u"", u"N", u"127.0.0.1", u"N", u"Loja",
                                 Port("mute"), u"<p>oi</p>", u"c@x.test", u"Teste", u"");
       },
       "Não foi possível enviar o email para c@x.test. Verifique as configurações da conta!", 2},
  };
  static int muteSeen = 0;
  for (const Case& c : cases) {
    const std::string result = U8(c.send());
    EXPECT_EQ(result.rfind(c.result, 0), 0u) << c.name << ": " << result;
    for (int n = 0; n < c.connections; ++n) {
      const fs::path file = Folder / ("mute-" + std::to_string(++muteSeen) + ".txt");
      for (int i = 0; i < 200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(fs::exists(file)) << c.name << ": the connection was not closed";
      std::ifstream in(file);
      std::ostringstream after;
      after << in.rdbuf();
      EXPECT_EQ(after.str(), "") << c.name << ": sent after the message";
    }
  }
  EXPECT_TRUE(NothingDelivered());
}

TEST_F(Email, EnviaMailOverTlsWithAttachment) {
  const std::string bytes = "relatorio;total\n1;2\n";
  const fs::path file = WriteFile("relatorio.csv", bytes);
  // "s" is neither "S" nor "N": the login stays on.
  const String result =
      TUtil::EnviaMail(u"vendas@loja.test", u"usuario", kPassword, u"s", u"localhost", u"S",
                       u"Loja São Jorge", Port("tls"), u"<p>Relatório em anexo</p>",
                       u"cliente@x.test", u"Relatório diário", U16(file.string()));
  EXPECT_EQ(U8(result), "E-Mail enviado com sucesso para cliente@x.test");
  EXPECT_EQ(FEnv.Sleeps, (std::vector<unsigned>{1000, 1000}));
  const TSummary m = NextMessage();
  EXPECT_EQ(One(m, "listener"), "tls");
  EXPECT_EQ(One(m, "auth"), "usuario");
  EXPECT_EQ(One(m, "header.From"), "Loja São Jorge <vendas@loja.test>");
  EXPECT_EQ(One(m, "header.Subject"), "Relatório diário");
  EXPECT_EQ(One(m, "header.X-Priority"), "1 (Highest)");
  EXPECT_EQ(One(m, "header.Importance"), "high");
  EXPECT_EQ(One(m, "content_type"), "multipart/mixed");
  ASSERT_EQ(One(m, "parts"), "2");
  EXPECT_EQ(One(m, "part0.type"), "text/html");
  EXPECT_EQ(One(m, "part0.charset"), "iso-8859-1");
  EXPECT_EQ(One(m, "part0.text"), "<p>Relatório em anexo</p>");
  EXPECT_EQ(One(m, "part1.filename"), "relatorio.csv");
  EXPECT_EQ(One(m, "part1.sha256"), Sha256(bytes));
}

TEST_F(Email, EnviaMailSwitchesAndSecondAttempt) {
  const String missing = U16((Folder / "files" / "nao-existe.pdf").string());
  struct Case {
    const char* name;
    const char* listener;
    String authenticate, ssl, attachment;
    const char* result;
    const char* auth;  // who the delivered message was sent as; nullptr: nothing delivered
    const char* parts;
  } cases[] = {
      {"no login", "plain", u"N", u"N", u"", "E-Mail enviado com sucesso para c@x.test", "-", "1"},
      {"login, blank attachment", "plain", u"S", u"N", u"   ",
       "E-Mail enviado com sucesso para c@x.test", "usuario", "1"},
      // The logged-in sender is refused; the anonymous second attempt goes through.
      {"second attempt", "relay", u"S", u"N", u"", "E-Mail enviado com sucesso para c@x.test", "-",
       "1"},
      {"missing attachment", "plain", u"S", u"N", missing,
       "Não foi possível enviar o email para c@x.test. Verifique as configurações da conta!",
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const String result = TUtil::EnviaMail(u"v@loja.test", u"usuario", kPassword, c.authenticate,
                                           u"127.0.0.1", c.ssl, u"Loja", Port(c.listener),
                                           u"<p>oi</p>", u"c@x.test", u"Teste", c.attachment);
    EXPECT_EQ(U8(result), c.result) << c.name;
    if (!c.auth) {
      EXPECT_TRUE(NothingDelivered()) << c.name;
      continue;
    }
    const TSummary m = NextMessage();
    EXPECT_EQ(One(m, "listener"), c.listener) << c.name;
    EXPECT_EQ(One(m, "auth"), c.auth) << c.name;
    EXPECT_EQ(One(m, "parts"), c.parts) << c.name;
    EXPECT_EQ(One(m, "content_type"), "text/html") << c.name;
  }
}

TEST_F(Email, EnviaMailFailuresBeforeSendingReachTheCaller) {
  auto send = [&](const String& port, const String& password, const String& ssl) {
    return TUtil::EnviaMail(u"v@loja.test", u"usuario", password, u"S", u"localhost", ssl, u"Loja",
                            port, u"<p>oi</p>", u"c@x.test", u"Teste", u"");
  };
  EXPECT_THROW(send(u"porta", kPassword, u"N"), EConvertError);
  EXPECT_THROW(send(u"1", kPassword, u"N"), Exception);         // nobody listening
  EXPECT_THROW(send(Port("tls"), u"errada", u"S"), Exception);  // login refused
  util::SetSmtpTimeLimitCap(1000);
  EXPECT_THROW(send(Port("silent"), kPassword, u"N"), Exception);  // no greeting in time
  util::SetSmtpTimeLimitCap(0);
  try {
    send(Port("tls"), u"errada", u"S");
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()).find("errada"), std::string::npos) << U8(e.Message());
  }
  EXPECT_TRUE(NothingDelivered());
}

TEST_F(Email, NoRecipientIsAFailure) {
  struct Case {
    const char* name;
    String to, cc, bcc;
    const char* enviaMail;  // EnviaMail's answer, with `to` as the only list
    const char* enviarEMail2;
  } cases[] = {
      {"all empty", u"", u"", u"",
       "Não foi possível enviar o email para . Verifique as configurações da conta!",
       "#Erro: Nenhum destinatário informado para a mensagem"},
      {"only separators", u" , ;; ", u";", u" ,",
       "Não foi possível enviar o email para  , ;; . Verifique as configurações da conta!",
       "#Erro: Nenhum destinatário informado para a mensagem"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(TUtil::EnviaMail(u"v@loja.test", u"usuario", kPassword, u"N", u"127.0.0.1", u"N",
                                  u"Loja", Port("plain"), u"<p>oi</p>", c.to, u"Teste", u"")),
              c.enviaMail)
        << c.name;
    EXPECT_EQ(U8(TUtil::EnviarEMail2(u"127.0.0.1", Port("plain"), u"", u"", u"nfe@emissor.test",
                                     u"", c.to, u"s", u"t", c.cc, c.bcc, u"", u"", u"0")),
              c.enviarEMail2)
        << c.name;
    EXPECT_TRUE(NothingDelivered()) << c.name;
  }
  // A blind copy alone is a recipient.
  ASSERT_EQ(U8(TUtil::EnviarEMail2(u"127.0.0.1", Port("plain"), u"", u"", u"nfe@emissor.test", u"",
                                   u" ; ", u"s", u"t", u"", u"oculto@x.test", u"", u"", u"0")),
            "0");
  const TSummary m = NextMessage();
  EXPECT_EQ(All(m, "rcpt"), std::vector<std::string>{"oculto@x.test"});
  EXPECT_EQ(One(m, "header.To"), "<none>");
}

TEST_F(Email, LongHeadersAreFolded) {
  // 50 named recipients in To, 20 in Cc: one line would pass SMTP's 998-octet limit many times.
  std::string to, cc, expectedTo, expectedCc;
  std::vector<std::string> rcpts;
  for (int i = 1; i <= 70; ++i) {
    const std::string address = "cliente" + std::to_string(i) + "@empresa-cliente.test";
    const std::string name = i % 3 == 0 ? "Conceição Nº " + std::to_string(i)
                                        : "Cliente Número " + std::to_string(i) + ", Filial";
    std::string& list = i <= 50 ? to : cc;
    std::string& expected = i <= 50 ? expectedTo : expectedCc;
    if (!list.empty()) list += ", ";
    list += "\"" + name + "\" <" + address + ">";
    if (!expected.empty()) expected += ", ";
    expected += (i % 3 == 0 ? name : "\"" + name + "\"") + " <" + address + ">";
    rcpts.push_back(address);
  }
  struct Case {
    const char* name;
    std::string subject;
  } cases[] = {
      {"long ASCII subject",
       "Envio das notas fiscais eletronicas do mes de marco referentes aos pedidos 1001 a 1050 "
       "com os respectivos arquivos XML e DANFE em anexo para conferencia do setor fiscal"},
      {"long word", "Pedido " + std::string(120, '7') + " confirmado"},
      {"long non-ASCII subject", "Relação de notas fiscais eletrônicas — " + std::string(150, 'x')},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(U8(TUtil::EnviarEMail2(u"127.0.0.1", Port("plain"), u"", u"", u"nfe@emissor.test",
                                     u"Emissor", U16(to), U16(c.subject), u"<p>notas</p>", U16(cc),
                                     u"", u"", u"", u"0")),
              "0")
        << c.name;
    const TSummary m = NextMessage();
    EXPECT_EQ(All(m, "rcpt"), rcpts) << c.name;
    EXPECT_EQ(One(m, "header.To"), expectedTo) << c.name;
    EXPECT_EQ(One(m, "header.Cc"), expectedCc) << c.name;
    EXPECT_EQ(One(m, "header.Subject"), c.subject) << c.name;
    // No line of the message, headers included, passes 78 characters.
    EXPECT_LE(std::stoi(One(m, "longest_line")), 78) << c.name << ": " << One(m, "long_line");
  }
}

// Display names too long for a line: a quoted name cannot be folded inside, so one with a word
// longer than a line goes as encoded words, which can. No line passes 78 characters (nor SMTP's
// 998, past which the server refuses the message), and the names read back as written.
TEST_F(Email, LongDisplayNamesAreEncodedAndFolded) {
  struct Case {
    const char* name;
    std::string sender, recipient;  // display names
  } cases[] = {
      {"1,200 characters without a blank", std::string(1200, 'N'), "Cliente"},
      {"990 characters without a blank", std::string(990, 'M'), "Cliente"},
      {"72 characters without a blank", std::string(72, 'L'), "Cliente"},
      {"a long word among short ones", "Loja " + std::string(70, 'K') + " Centro", "Cliente"},
      {"a long recipient name", "Loja", std::string(300, 'R')},
  };
  for (const Case& c : cases) {
    const std::string result =
        U8(TUtil::EnviarEMail2(u"127.0.0.1", Port("plain"), u"", u"", u"nfe@emissor.test",
                               U16(c.sender), U16("\"" + c.recipient + "\" <c@x.test>"), u"Notas",
                               u"<p>x</p>", u"", u"", u"", u"", u"0"));
    if (result != "0") {
      ADD_FAILURE() << c.name << ": " << result;
      continue;
    }
    const TSummary m = NextMessage();
    // The names read back whole (short ones stay quoted).
    auto unquoted = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
      return text;
    };
    EXPECT_EQ(unquoted(One(m, "decoded.From")), c.sender + " <nfe@emissor.test>") << c.name;
    EXPECT_EQ(unquoted(One(m, "decoded.To")), c.recipient + " <c@x.test>") << c.name;
    EXPECT_LE(std::stoi(One(m, "longest_line")), 78) << c.name << ": " << One(m, "long_line");
  }
}

TEST_F(Email, MimeStructure) {
  // Text alone: one text/html part, not a multipart with one part.
  const String body = u"<p>Olá — linha longa " + String(200, u'a') + u" fim</p>\n<p>=2+2 .</p>";
  ASSERT_EQ(U8(TUtil::EnviaMail(u"v@loja.test", u"", u"", u"N", u"127.0.0.1", u"N", u"Loja",
                                Port("plain"), body, u"c@x.test", u"Aviso", u"")),
            "E-Mail enviado com sucesso para c@x.test");
  TSummary m = NextMessage();
  EXPECT_EQ(One(m, "content_type"), "text/html");
  EXPECT_EQ(One(m, "boundary"), "no");
  EXPECT_EQ(One(m, "part0.charset"), "iso-8859-1");
  EXPECT_EQ(One(m, "part0.encoding"), "quoted-printable");
  EXPECT_EQ(One(m, "part0.text"), "<p>Olá &#8212; linha longa " + std::string(200, 'a') +
                                      " fim</p>\\r\\n<p>=2+2 .</p>\\r\\n");
  EXPECT_LE(std::stoi(One(m, "longest_line")), 78) << One(m, "long_line");
  const std::regex messageId("<\\d+\\.[0-9a-f]{32}@loja\\.test>");
  EXPECT_TRUE(std::regex_match(One(m, "header.Message-ID"), messageId))
      << One(m, "header.Message-ID");
  const std::string firstId = One(m, "header.Message-ID");

  // Attachments: type from the extension, non-ASCII and long names in the RFC 2231 form.
  const std::string longName =
      "Relação de notas fiscais eletrônicas emitidas em março de 2026 "
      "para o cliente Conceição.pdf";
  struct File {
    std::string name, type;
  } files[] = {
      {"Relatório março.PDF", "application/pdf"},
      {"planilha.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"dados.csv", "text/csv"},
      {"nota.xml", "application/xml"},
      {"LEIAME", "application/octet-stream"},
      {longName, "application/pdf"},
  };
  String list;
  for (const File& f : files) list += WriteFile(f.name, "conteudo de " + f.name).u16string() + u";";
  ASSERT_EQ(U8(TUtil::EnviarEMail2(u"127.0.0.1", Port("plain"), u"", u"", u"nfe@emissor.test", u"",
                                   u"c@x.test", u"Notas", u"<p>x</p>", u"", u"", list, u"", u"0")),
            "0");
  m = NextMessage();
  EXPECT_EQ(One(m, "content_type"), "multipart/related");
  ASSERT_EQ(One(m, "parts"), std::to_string(std::size(files) + 1));
  EXPECT_TRUE(std::regex_match(One(m, "header.Message-ID"),
                               std::regex("<\\d+\\.[0-9a-f]{32}@emissor\\.test>")));
  EXPECT_NE(One(m, "header.Message-ID"), firstId);
  for (size_t i = 0; i < std::size(files); ++i) {
    const std::string p = "part" + std::to_string(i + 1) + ".";
    EXPECT_EQ(One(m, p + "filename"), files[i].name);
    EXPECT_EQ(One(m, p + "type"), files[i].type) << files[i].name;
    EXPECT_EQ(One(m, p + "disposition"), "attachment");
    EXPECT_EQ(One(m, p + "sha256"), Sha256("conteudo de " + files[i].name));
  }
  // The one line longer than 78 characters is a media type, which has no place to fold.
  EXPECT_EQ(All(m, "long_line"),
            std::vector<std::string>{
                "Content-Type: "
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"});
  std::ifstream raw(Folder / ("msg-" + std::to_string(Seen) + ".eml"), std::ios::binary);
  std::ostringstream bytes;
  bytes << raw.rdbuf();
  EXPECT_NE(bytes.str().find("filename*=utf-8''Relat%C3%B3rio%20mar%C3%A7o.PDF"),
            std::string::npos);
  EXPECT_NE(bytes.str().find("filename*0*=utf-8''Rela%C3%A7%C3%A3o"), std::string::npos);
  EXPECT_NE(bytes.str().find("filename=\"planilha.xlsx\""), std::string::npos);
  EXPECT_EQ(bytes.str().find("filename=\"=?"), std::string::npos);
}

}  // namespace
