#include "server/ProxyLogin.h"

#include <curl/curl.h>

#include "core/Format.h"
#include "core/Text.h"

namespace proxy {

static_assert(kBasic == CURLAUTH_BASIC && kDigest == CURLAUTH_DIGEST &&
              kNegotiate == CURLAUTH_NEGOTIATE && kNtlm == CURLAUTH_NTLM);

TProxyLogin ChooseLogin(const TProxyConfig& config, bool systemLogon) {
  TProxyLogin login;
  if (!config.Usuario.empty()) {
    login.Kind = TProxyLogin::TKind::Configured;
    login.User = ToUtf8(config.Usuario);
    login.Password = ToUtf8(config.Senha);
  } else if (systemLogon) {
    // An empty user name tells SSPI to present the logged-on user's credentials; only the
    // methods that carry them are offered.
    login.Kind = TProxyLogin::TKind::Logon;
    login.Methods = kNegotiate | kNtlm;
  }
  return login;
}

bool HttpLibraryHasSystemLogon() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_SSPI) != 0;
}

String ProxyAuthenticationMessage(const TRoute& route, const TProxyLogin& login,
                                  unsigned long offered) {
  String methods;
  for (const auto& [bit, name] : {std::pair{kBasic, u"Basic"}, std::pair{kDigest, u"Digest"},
                                  std::pair{kNtlm, u"NTLM"}, std::pair{kNegotiate, u"Negotiate"}})
    if (offered & bit) methods += (methods.empty() ? u"" : u", ") + String(name);
  if (methods.empty()) methods = u"não informados";
  String who;
  switch (login.Kind) {
    case TProxyLogin::TKind::Configured:
      who = u"recusou o usuário \"" + FromUtf8(login.User) + u"\"";
      break;
    case TProxyLogin::TKind::Logon: who = u"recusou o usuário do Windows"; break;
    case TProxyLogin::TKind::None: who = u"nenhum usuário foi configurado"; break;
  }
  return Format(
      u"O proxy exige autenticação e %s (proxy %s; métodos aceitos pelo proxy: %s). Confira "
      u"Usuario e Senha da seção Proxy da configuração do atualizador.",
      {who, route.Describe(), methods});
}

}  // namespace proxy
