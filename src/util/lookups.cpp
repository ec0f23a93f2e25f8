// Public lookups: postal codes, the federal revenue service's query pages, a company profile
// and the published IBPT table version.
//
// Hosts are settings of section `Consultas` of the executable's own INI: `Cep` (see
// CepLookup.h), `Receita` (the revenue service's pages, plain HTTP) and `InfoPlex` (the
// company-data service, HTTPS); the IBPT version comes from the maker's web server (`Web` of
// section `Servidor`). Text from the caller is percent-encoded where it enters an address.
#include <memory>

#include "core/Exception.h"
#include "core/Text.h"
#include "ui/UI.h"
#include "util/CepLookup.h"
#include "util/LookupHttp.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace {

// Build-time defaults (CMake cache variables), overridable in section Consultas.
constexpr const char16_t* kDefaultReceita = u"" QUILLON_DEFAULT_RECEITA;
constexpr const char16_t* kDefaultInfoPlex = u"" QUILLON_DEFAULT_INFOPLEX;
constexpr long kInfoPlexReadMs = 5000;

std::string Host(const char16_t* key, const char16_t* fallback) {
  return ToUtf8(Trim(TUtil::GetIni(u"Consultas", key, fallback, servidor::OwnIni())));
}

constexpr size_t kMaxIbptVersionLength = 64;

// A version text as the maker's server writes it ("23.2.B"): letters, digits, ".", "-", "_",
// "/" and inner blanks, at most 64 characters.
bool IsIbptVersionForm(StringView version) {
  if (version.empty() || version.size() > kMaxIbptVersionLength) return false;
  for (char16_t c : version) {
    const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'a' && c <= u'z') || c == u'.' || c == u'-' || c == u'_' || c == u'/' ||
                    c == u' ';
    if (!ok) return false;
  }
  return true;
}

// The published IBPT table version, without the blanks and line ends around it (a server that
// ends its answer with a line break publishes the same version as one that does not).
// Throws Exception when the request fails or the answer is not a version text, so that
// nothing else ever reaches the configuration file.
String IbptVersion() {
  util::TLookupRequest request;
  request.URL = ToUtf8(servidor::Web() + u"/downloads/ibpt/versao.php");
  request.UserAgent = util::kLookupUserAgent;
  String version = Trim(util::LookupGet(request));
  if (!IsIbptVersionForm(version))
    throw Exception(u"Resposta inesperada do servidor de versões da tabela IBPT");
  return version;
}

// The screen cursor shows the hourglass while this object lives.
class THourGlass {
 public:
  THourGlass() { ui::UI().SetCursor(ui::TCursor::crHourGlass); }
  ~THourGlass() { ui::UI().SetCursor(ui::TCursor::crDefault); }
};

// A plain message box: the text, an OK button, the application's title as caption.
void ShowMessage(const String& text) {
  ui::TDialogRequest request;
  request.Kind = ui::TMsgDlgType::mtCustom;
  request.Caption = ui::UI().Title();
  request.Text = text;
  request.Buttons = {{u"OK", u"OK", ui::TModalResult::mrOk}};
  request.DefaultButton = 0;
  ui::UI().ShowDialog(request);
}

}  // namespace

std::unique_ptr<TCepLookup> TUtil::BuscarCep(String cep) {
  if (!IsConnectedToInternet()) throw Exception(u"Não há conexão com a Internet.");
  THourGlass hourGlass;
  auto lookup = std::make_unique<TCepLookup>();
  try {
    lookup->WebService = TCepWebService::wsRepublicaVirtual;
    lookup->ProxyHost = u"";
    lookup->ProxyPort = u"8080";
    lookup->ProxyUser = u"";
    lookup->ProxyPass = u"";
    lookup->BuscarPorCEP(cep);
  } catch (const Exception& e) {
    ShowMessage(e.Message());
  } catch (const std::exception& e) {
    ShowMessage(FromUtf8(e.what()));
  }
  return lookup;
}

void TUtil::ConsultarCNPJCPF(String CNPJCPF) {
  const String numero = TiraMascara(CNPJCPF);
  const std::string base = "http://" + Host(u"Receita", kDefaultReceita);
  // Fewer than 12 characters: a CPF.
  const std::string url =
      numero.size() < 12
          ? base + "/aplicacoes/atcta/cpf/consultapublica.asp?cpf=" + util::PercentEncode(numero)
          : base + "/PessoaJuridica/CNPJ/cnpjreva/Cnpjreva_Solicitacao2.asp?cnpj=" +
                util::PercentEncode(numero);
  AbrePrograma(FromUtf8(url));
}

String TUtil::ConsultarCNPJInfoPlex(String CNPJ) {
  try {
    util::TLookupRequest request;
    request.URL = "https://" + Host(u"InfoPlex", kDefaultInfoPlex) + "/api/v1/perfil/" +
                  util::PercentEncode(Trim(CNPJ)) + ".xml";
    request.UserAgent = util::kLookupUserAgent;
    request.ReadTimeoutMs = kInfoPlexReadMs;
    return Trim(util::LookupGet(request));
  } catch (...) {
    return String();
  }
}

bool TUtil::GetIBPT() {
  try {
    const String published = IbptVersion();
    return published != GetIni(u"IBPT", u"versao", u"", servidor::OwnIni());
  } catch (...) {
    return false;
  }
}

void TUtil::SetIBPT() {
  String published;
  try {
    published = IbptVersion();
  } catch (...) {
    published.clear();  // an unreachable server or a malformed answer clears the stored version
  }
  try {
    SetIni(u"IBPT", u"versao", published, servidor::OwnIni());
  } catch (...) {
    // Nothing reaches the caller.
  }
}
