// Public lookups against in-process web servers (cpp-httplib) standing in for the postal-code
// service, the company-data service and the maker's web server: recorded answers, a network
// failure, error statuses, TLS with a test authority, and the addresses the caller's text
// produces.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "HostShell.h"
#include "TempDir.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "ui/scripted/ScriptedUI.h"
#include "util/CepLookup.h"
#include "util/UUtils.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "util2";
const std::string kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

std::string U8(const String& s) { return ToUtf8(s); }
String U16(const std::string& s) { return FromUtf8(s); }

std::string Fixture(const char* name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class TLookupEnv : public platform::EnvWrapper {
 public:
  TLookupEnv() : EnvWrapper(platform::Env::Default()) {}
  String Exe;
  bool Online = true;
  std::vector<String> Opened;
  String ExecutablePath() override { return Exe; }
  bool InternetConnected() override { return Online; }
  int ShellOpen(const String& target, const String&, const String&, int) override {
    Opened.push_back(target);
    return 0;
  }
};

// One answer per path, and what was asked.
struct TAnswer {
  int Status;
  std::string Body, Type;
};

struct TRoutes {
  std::mutex Lock;
  std::map<std::string, TAnswer> Answers;  // by path
  // A path answered one byte a second for a minute, and how many bytes went out.
  std::string TricklePath;
  std::atomic<int> TrickleSent{0};
  std::vector<std::string> Requests;  // path?query
  std::vector<std::string> Agents;
  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(Lock);
    Requests.push_back(req.target);  // as sent, not decoded
    Agents.push_back(req.get_header_value("User-Agent"));
    if (req.path == TricklePath) {
      TrickleSent = 0;
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 60 && sink.is_writable(); ++i) {
          if (!sink.write("<", 1)) return false;
          ++TrickleSent;
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        sink.done();
        return true;
      });
      return;
    }
    auto it = Answers.find(req.path);
    if (it == Answers.end()) {
      res.status = 404;
      res.set_content("not here", "text/plain");
      return;
    }
    res.status = it->second.Status;
    res.set_content(it->second.Body, it->second.Type);
  }
};

class Lookups : public testing::Test {
 protected:
  static inline std::unique_ptr<testing_support::TTempDir> Temp;
  static inline fs::path Folder;
  static inline std::unique_ptr<httplib::Server> Http;
  static inline std::unique_ptr<httplib::SSLServer> Https;
  static inline std::thread HttpThread, HttpsThread;
  static inline int HttpPort = 0, HttpsPort = 0;
  static inline TRoutes Routes;

  static void SetUpTestSuite() {
    Temp = std::make_unique<testing_support::TTempDir>();
    Folder = Temp->Native();
    fs::create_directories(Folder / "app");
    // The host's shell makes the test CA and the server's certificate (also under Wine).
    ASSERT_EQ(testing_support::RunHostCommand(
                  "bash " +
                  testing_support::ShellQuote((kFixtures / "make_test_ca.sh").generic_string()) +
                  " " + testing_support::ShellQuote(testing_support::HostPath(Folder.u16string()))),
              0);

    auto handler = [](const httplib::Request& req, httplib::Response& res) {
      Routes.Serve(req, res);
    };
    Http = std::make_unique<httplib::Server>();
    Http->Get(".*", handler);
    HttpPort = Http->bind_to_any_port("127.0.0.1");
    HttpThread = std::thread([] { Http->listen_after_bind(); });
    const std::string pem = (Folder / "server.pem").string(),
                      key = (Folder / "server.key").string();
    Https = std::make_unique<httplib::SSLServer>(pem.c_str(), key.c_str());
    ASSERT_TRUE(Https->is_valid());
    Https->Get(".*", handler);
    HttpsPort = Https->bind_to_any_port("127.0.0.1");
    HttpsThread = std::thread([] { Https->listen_after_bind(); });
  }
  static void TearDownTestSuite() {
    if (Http) Http->stop();
    if (Https) Https->stop();
    if (HttpThread.joinable()) HttpThread.join();
    if (HttpsThread.joinable()) HttpsThread.join();
    Temp.reset();
  }

  void SetUp() override {
    {
      std::lock_guard<std::mutex> guard(Routes.Lock);
      Routes.Answers.clear();
      Routes.Requests.clear();
      Routes.Agents.clear();
    }
    fs::remove(Folder / "app" / "velmo.ini");
    FEnv.Exe = U16((Folder / "app" / "velmo.exe").string());
    FInstalledEnv = std::make_unique<platform::ScopedEnv>(FEnv);
    FInstalledUI = std::make_unique<ui::ScopedUI>(FUI);
    FUI.SetTitle(u"Quillon");
    SetSetting(u"Servidor", u"CertificadosCA", U16((Folder / "ca.pem").string()));
    SetSetting(u"Servidor", u"Web", U16("https://localhost:" + std::to_string(HttpsPort)));
    SetSetting(u"Consultas", u"Cep", U16("127.0.0.1:" + std::to_string(HttpPort)));
    SetSetting(u"Consultas", u"InfoPlex", U16("localhost:" + std::to_string(HttpsPort)));
    SetSetting(u"Consultas", u"Receita", u"receita.test");
  }
  void TearDown() override {
    FInstalledUI.reset();
    FInstalledEnv.reset();
  }

  static String Ini() { return U16((Folder / "app" / "velmo.ini").string()); }
  static void SetSetting(const String& section, const String& key, const String& value) {
    TUtil::SetIni(section, key, value, Ini());
  }
  static void Answer(const std::string& path, int status, const std::string& body,
                     const std::string& type = "text/plain") {
    std::lock_guard<std::mutex> guard(Routes.Lock);
    Routes.Answers[path] = {status, body, type};
  }
  static std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(Routes.Lock);
    return Routes.Requests;
  }
  static std::vector<std::string> Agents() {
    std::lock_guard<std::mutex> guard(Routes.Lock);
    return Routes.Agents;
  }
  // A port on which nobody listens.
  static std::string DeadAddress() { return "127.0.0.1:1"; }

  TLookupEnv FEnv;
  ui::TScriptedUI FUI;
  std::unique_ptr<platform::ScopedEnv> FInstalledEnv;
  std::unique_ptr<ui::ScopedUI> FInstalledUI;
};

TEST_F(Lookups, BuscarCepOfflineRaisesBeforeTheCursorChanges) {
  FEnv.Online = false;
  try {
    TUtil::BuscarCep(u"01001-000");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()), "Não há conexão com a Internet.");
  }
  EXPECT_TRUE(FUI.Events.empty());
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Lookups, BuscarCepRecordedAnswers) {
  struct Case {
    const char* cep;
    const char* fixture;
    std::vector<std::string> fields;  // CEP, type, street, district, town, UF, IBGE UF; empty: none
  } cases[] = {
      {"01001-000",
       "cep_completo.txt",
       {"01001-000", "Praça", "da Sé", "Sé", "São Paulo", "SP", "35"}},
      {" 13.165000 ", "cep_unico.txt", {"13165-000", "", "", "", "Engenheiro Coelho", "SP", "35"}},
      {"99999999", "cep_nao_encontrado.txt", {}},
  };
  for (const Case& c : cases) {
    Answer("/web_cep.php", 200, Fixture(c.fixture));
    FUI.Events.clear();
    const std::unique_ptr<TCepLookup> lookup = TUtil::BuscarCep(U16(c.cep));
    ASSERT_TRUE(lookup) << c.cep;
    EXPECT_EQ(lookup->WebService, TCepWebService::wsRepublicaVirtual);
    EXPECT_EQ(U8(lookup->ProxyPort), "8080");
    EXPECT_TRUE(FUI.Dialogs.empty()) << c.cep;
    EXPECT_EQ(FUI.Events, (std::vector<String>{u"cursor: hourglass", u"cursor: default"}));
    if (c.fields.empty()) {
      EXPECT_TRUE(lookup->Enderecos.empty()) << c.cep;
      continue;
    }
    ASSERT_EQ(lookup->Enderecos.size(), 1u) << c.cep;
    const TEndereco& e = lookup->Enderecos[0];
    EXPECT_EQ((std::vector<std::string>{U8(e.CEP), U8(e.Tipo_Logradouro), U8(e.Logradouro),
                                        U8(e.Bairro), U8(e.Municipio), U8(e.UF), U8(e.IBGE_UF)}),
              c.fields);
    EXPECT_EQ(U8(e.Complemento), "");
    EXPECT_EQ(U8(e.IBGE_Municipio), "");
  }
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"/web_cep.php?cep=01001000&formato=query_string",
                                      "/web_cep.php?cep=13165000&formato=query_string",
                                      "/web_cep.php?cep=99999999&formato=query_string"}));
}

TEST_F(Lookups, BuscarCepFailuresAreShownAndTheComponentReturned) {
  struct Case {
    const char* name;
    const char* cep;
    int status;
    std::string body;
    std::string host;  // empty: the test server
    const char* shown;
  } cases[] = {
      {"error status", "01001000", 500, "erro interno", "", "HTTP 500"},
      {"not the service's answer", "01001000", 200, "<html>manutencao</html>", "",
       "Resposta inesperada do serviço de CEP"},
      {"nobody listening", "01001000", 200, "", DeadAddress(), "Failed to connect"},
      {"malformed postal code", "0100-10&x=1", 200, "", "", "CEP inválido: \"0100-10&x=1\""},
  };
  for (const Case& c : cases) {
    Answer("/web_cep.php", c.status, c.body);
    if (!c.host.empty()) SetSetting(u"Consultas", u"Cep", U16(c.host));
    FUI.Dialogs.clear();
    FUI.Events.clear();
    const std::unique_ptr<TCepLookup> lookup = TUtil::BuscarCep(U16(c.cep));
    ASSERT_TRUE(lookup) << c.name;
    EXPECT_TRUE(lookup->Enderecos.empty()) << c.name;
    ASSERT_EQ(FUI.Dialogs.size(), 1u) << c.name;
    EXPECT_NE(U8(FUI.Dialogs[0].Request.Text).find(c.shown), std::string::npos)
        << c.name << ": " << U8(FUI.Dialogs[0].Request.Text);
    EXPECT_EQ(U8(FUI.Dialogs[0].Request.Caption), "Quillon");
    EXPECT_EQ(FUI.Events.back(), u"cursor: default") << c.name;
  }
}

TEST_F(Lookups, ConsultarCNPJCPFOpensTheRevenueServicePage) {
  struct Case {
    const char16_t* number;
    const char* opened;
  } cases[] = {
      {u"123.456.789-09",
       "http://receita.test/aplicacoes/atcta/cpf/consultapublica.asp?cpf=12345678909"},
      {u"12.345.678/0001-95",
       "http://receita.test/PessoaJuridica/CNPJ/cnpjreva/Cnpjreva_Solicitacao2.asp?"
       "cnpj=12345678000195"},
      {u"", "http://receita.test/aplicacoes/atcta/cpf/consultapublica.asp?cpf="},
      // Text that is not a number cannot add parameters or leave the query.
      {u"1&x=2 #",
       "http://receita.test/aplicacoes/atcta/cpf/consultapublica.asp?cpf=1%26x%3D2%20%23"},
  };
  for (const Case& c : cases) {
    FEnv.Opened.clear();
    TUtil::ConsultarCNPJCPF(c.number);
    ASSERT_EQ(FEnv.Opened.size(), 1u);
    EXPECT_EQ(U8(FEnv.Opened[0]), c.opened);
  }
}

TEST_F(Lookups, ConsultarCNPJInfoPlex) {
  Answer("/api/v1/perfil/12345678000195.xml", 200, Fixture("infoplex_perfil.xml"));
  EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"  12345678000195 ")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<perfil><cnpj>12345678000195</cnpj>"
            "<razao_social>Padaria São João Ltda</razao_social><uf>SP</uf></perfil>");
  EXPECT_EQ(Agents().back(), kUserAgent);
  // The mask stays; its "/" cannot split the path.
  EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"12.345.678/0001-95")), "");
  EXPECT_EQ(Requests().back(), "/api/v1/perfil/12.345.678%2F0001-95.xml");

  // An error status, an untrusted server and a dead address all give the empty text.
  Answer("/api/v1/perfil/11111111000191.xml", 503, "<erro>indisponivel</erro>");
  EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"11111111000191")), "");
  SetSetting(u"Servidor", u"CertificadosCA", u"");
  EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"12345678000195")), "");
  SetSetting(u"Servidor", u"CertificadosCA", U16((Folder / "ca.pem").string()));
  SetSetting(u"Consultas", u"InfoPlex", U16(DeadAddress()));
  EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"12345678000195")), "");
}

TEST_F(Lookups, IbptVersionCheckAndRecord) {
  const std::string path = "/downloads/ibpt/versao.php";
  auto stored = [] { return U8(TUtil::GetIni(u"IBPT", u"versao", u"<none>", Ini())); };

  Answer(path, 200, "23.2.B");
  EXPECT_TRUE(TUtil::GetIBPT());  // no IBPT section yet
  EXPECT_EQ(Agents().back(), kUserAgent);
  TUtil::SetIBPT();
  EXPECT_EQ(stored(), "23.2.B");
  EXPECT_FALSE(TUtil::GetIBPT());
  SetSetting(u"IBPT", u"versao", u"23.2.b");
  EXPECT_TRUE(TUtil::GetIBPT());  // exact comparison
  Answer(path, 200, "24.1.A");
  TUtil::SetIBPT();
  EXPECT_EQ(stored(), "24.1.A");

  // An error status is a failed request: no difference reported, the record cleared.
  Answer(path, 404, "nao encontrado");
  EXPECT_FALSE(TUtil::GetIBPT());
  SetSetting(u"Servidor", u"Web", U16("https://" + DeadAddress()));
  EXPECT_FALSE(TUtil::GetIBPT());
  TUtil::SetIBPT();
  EXPECT_EQ(stored(), "");
  // The next check that reaches the server sees a difference.
  Answer(path, 200, "24.1.A");
  SetSetting(u"Servidor", u"Web", U16("https://localhost:" + std::to_string(HttpsPort)));
  EXPECT_TRUE(TUtil::GetIBPT());
}

TEST_F(Lookups, IbptVersionOnlyStoresAVersionText) {
  const std::string path = "/downloads/ibpt/versao.php";
  auto stored = [] { return U8(TUtil::GetIni(u"IBPT", u"versao", u"<none>", Ini())); };
  struct Case {
    const char* name;
    std::string answer;
    const char* stored;  // what SetIBPT leaves in the file
    bool differsAfter;   // GetIBPT right after SetIBPT, same answer
  } cases[] = {
      {"plain", "23.2.B", "23.2.B", false},
      {"line break at the end", "24.1.A\r\n", "24.1.A", false},
      {"blanks around", "  24.1.B \n", "24.1.B", false},
      {"new section and key", "24.1.A\n[Servidor]\nChavePublica=RWQf6LRCGA9i53mlYecO4IzT5", "",
       false},
      {"new key", "1\rWeb=https://outro.test", "", false},
      {"HTML error page", "<html><body>Erro</body></html>", "", false},
      {"empty answer", "", "", false},
      {"too long", std::string(65, '9'), "", false},
  };
  for (const Case& c : cases) {
    Answer(path, 200, c.answer);
    TUtil::SetIBPT();
    EXPECT_EQ(stored(), c.stored) << c.name;
    EXPECT_EQ(TUtil::GetIBPT(), c.differsAfter) << c.name;
  }
  // Nothing but the one value was written.
  EXPECT_EQ(U8(TUtil::GetIni(u"Servidor", u"ChavePublica", u"<none>", Ini())), "<none>");
  EXPECT_EQ(U8(TUtil::GetIni(u"IBPT", u"Web", u"<none>", Ini())), "<none>");
  std::ifstream in(Folder / "app" / "velmo.ini", std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str().find("ChavePublica"), std::string::npos);
}

TEST_F(Lookups, AnswersAreReadInTheirDeclaredCharacterSet) {
  const std::string path = "/api/v1/perfil/12345678000195.xml";
  const String text = u"<perfil><razao_social>Padaria São João — Ação €</razao_social></perfil>";
  auto utf16 = [](const String& s, bool bigEndian, bool mark) {
    std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t c : s) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  const std::string latin1 = "<perfil><razao_social>Padaria S\xE3o Jo\xE3o</razao_social></perfil>";
  struct Case {
    const char* name;
    std::string type, body;
    String expected;
  } cases[] = {
      {"UTF-16 with its mark", "application/xml; charset=UTF-16", utf16(text, false, true), text},
      {"UTF-16 without a mark", "application/xml; charset=\"utf-16\"", utf16(text, true, false),
       text},
      {"UTF-16LE", "text/xml;charset=utf-16le", utf16(text, false, false), text},
      {"UTF-16BE", "text/xml; charset=UTF-16BE", utf16(text, true, true), text},
      {"UTF-8 with its mark", "text/xml; charset=utf-8", "\xEF\xBB\xBF" + ToUtf8(text), text},
      {"Windows-1252", "text/xml; charset=windows-1252",
       "<perfil><razao_social>Padaria S\xE3o Jo\xE3o \x97 A\xE7\xE3o \x80</razao_social></perfil>",
       text},
      {"ISO-8859-15", "text/xml; charset=ISO-8859-15",
       "<perfil><razao_social>\xA4</razao_social></perfil>",
       u"<perfil><razao_social>€</razao_social></perfil>"},
      {"none declared", "text/xml", latin1,
       u"<perfil><razao_social>Padaria São João</razao_social></perfil>"},
  };
  for (const Case& c : cases) {
    Answer(path, 200, c.body, c.type);
    EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"12345678000195")), U8(c.expected)) << c.name;
  }
}

TEST_F(Lookups, ATricklingServerCannotHoldTheCaller) {
  // One byte a second for a minute: the read limit ends the exchange, not the pauses.
  auto trickle = [](const std::string& path) {
    std::lock_guard<std::mutex> guard(Routes.Lock);
    Routes.TricklePath = path;
  };
  trickle("/api/v1/perfil/99999999000191.xml");
  EXPECT_EQ(U8(TUtil::ConsultarCNPJInfoPlex(u"99999999000191")), "");
  EXPECT_GT(Routes.TrickleSent.load(), 0);
  EXPECT_LT(Routes.TrickleSent.load(), 60);
  trickle("");
}

}  // namespace
