// How a request logs on to a proxy, and the failure when the proxy accepts no login.
#pragma once

#include <string>

#include "core/Exception.h"
#include "core/String.h"
#include "server/ProxyRoutes.h"

namespace proxy {

// The login methods a proxy may ask for (curl's CURLAUTH_* bits).
enum : unsigned long {
  kBasic = 1ul << 0,
  kDigest = 1ul << 1,
  kNegotiate = 1ul << 2,
  kNtlm = 1ul << 3,
};

struct TProxyLogin {
  enum class TKind {
    None,        // no login of ours (one written into the proxy's address still applies)
    Configured,  // Usuario and Senha of the INI
    Logon,       // the logged-on Windows user's own credentials, through SSPI
  };
  TKind Kind = TKind::None;
  std::string User, Password;  // for Configured
  unsigned long Methods = kBasic | kDigest | kNtlm | kNegotiate;
};

// The login for `config`: the INI's user with any method the proxy offers; without one, the
// logged-on user's own credentials by Negotiate or NTLM where the HTTP library can use the
// system's security services (`systemLogon`: Windows' SSPI); otherwise none.
TProxyLogin ChooseLogin(const TProxyConfig& config, bool systemLogon);

// True when this build's HTTP library logs on with the system's security services (SSPI).
bool HttpLibraryHasSystemLogon();

// The proxy answered 407 to every login this request could offer.
class EProxyAuthentication : public Exception {
 public:
  using Exception::Exception;
};

// The text of that failure: "O proxy exige autenticação ..." with the proxy, the login tried
// and the methods the proxy offered (a mask of the bits above; 0 = not known).
String ProxyAuthenticationMessage(const TRoute& route, const TProxyLogin& login,
                                  unsigned long offered);

}  // namespace proxy
