#include "util/CepLookup.h"

#include <map>
#include <string>

#include "core/Exception.h"
#include "core/Text.h"
#include "util/LookupHttp.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace {

// Build-time default (CMake cache variable), overridable in section Consultas.
constexpr const char16_t* kDefaultHost = u"" QUILLON_DEFAULT_CEP;

// A field of the answer, decoded: UTF-8 when its bytes are, ISO-8859-1 otherwise.
String Text(const std::map<std::string, std::string>& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end()) return String();
  const std::string bytes = util::PercentDecode(it->second);
  return Trim(IsValidUtf8(bytes) ? FromUtf8(bytes) : FromBuiltInCodePage(bytes, CP_LATIN1));
}

// The raw fields of a form-encoded answer ("&key=value&..."), in ISO-8859-1 bytes.
std::map<std::string, std::string> FormFields(const String& body) {
  std::map<std::string, std::string> fields;
  const std::string bytes = ToBuiltInCodePage(Trim(body), CP_LATIN1);
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('&', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string item = bytes.substr(start, end - start);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    start = end + 1;
  }
  return fields;
}

}  // namespace

String CodigoIbgeUF(StringView uf) {
  static const std::map<String, String> kCodes = {
      {u"RO", u"11"}, {u"AC", u"12"}, {u"AM", u"13"}, {u"RR", u"14"}, {u"PA", u"15"},
      {u"AP", u"16"}, {u"TO", u"17"}, {u"MA", u"21"}, {u"PI", u"22"}, {u"CE", u"23"},
      {u"RN", u"24"}, {u"PB", u"25"}, {u"PE", u"26"}, {u"AL", u"27"}, {u"SE", u"28"},
      {u"BA", u"29"}, {u"MG", u"31"}, {u"ES", u"32"}, {u"RJ", u"33"}, {u"SP", u"35"},
      {u"PR", u"41"}, {u"SC", u"42"}, {u"RS", u"43"}, {u"MS", u"50"}, {u"MT", u"51"},
      {u"GO", u"52"}, {u"DF", u"53"}};
  auto it = kCodes.find(UpperCase(uf));
  return it == kCodes.end() ? String() : it->second;
}

int TCepLookup::BuscarPorCEP(const String& cep) {
  Enderecos.clear();
  if (WebService != TCepWebService::wsRepublicaVirtual)
    throw Exception(u"Nenhum serviço de consulta de CEP foi escolhido");
  String digits;
  for (char16_t c : cep)
    if (c != u'-' && c != u'.' && c > u' ') digits += c;
  bool valid = digits.size() == 8;
  for (char16_t c : digits) valid = valid && c >= u'0' && c <= u'9';
  if (!valid) throw Exception(u"CEP inválido: \"" + cep + u"\"");

  util::TLookupRequest request;
  const String host = Trim(TUtil::GetIni(u"Consultas", u"Cep", kDefaultHost, servidor::OwnIni()));
  request.URL = "http://" + ToUtf8(host) + "/web_cep.php?cep=" + util::PercentEncode(digits) +
                "&formato=query_string";
  request.ProxyHost = ProxyHost;
  request.ProxyPort = ProxyPort;
  request.ProxyUser = ProxyUser;
  request.ProxyPass = ProxyPass;
  const auto fields = FormFields(util::LookupGet(request));
  if (!fields.count("resultado")) throw Exception(u"Resposta inesperada do serviço de CEP");

  const String resultado = Text(fields, "resultado");
  if (resultado != u"1" && resultado != u"2") return 0;
  TEndereco e;
  e.CEP = digits.substr(0, 5) + u"-" + digits.substr(5);
  e.Tipo_Logradouro = Text(fields, "tipo_logradouro");
  e.Logradouro = Text(fields, "logradouro");
  e.Bairro = Text(fields, "bairro");
  e.Municipio = Text(fields, "cidade");
  e.UF = UpperCase(Text(fields, "uf"));
  e.IBGE_UF = CodigoIbgeUF(e.UF);
  Enderecos.push_back(std::move(e));
  return int(Enderecos.size());
}
