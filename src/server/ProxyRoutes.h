// Which way a request goes: through which proxies, in which order, or direct.
//
// The sources, in the order their routes are tried (each next one when the previous cannot be
// reached):
//   1. the updater's own INI, section Proxy (TProxyConfig): Servidor "direto" means direct and
//      nothing else; a proxy there is tried first, unless Excecoes exempts the host, in which
//      case the request goes direct and nothing else;
//   2. the system's settings (platform/SystemProxy.h): on Windows automatic detection, then
//      the configuration script, then the named proxy (unless its bypass list exempts the
//      host); elsewhere the environment's proxy (unless no_proxy exempts the host);
//   3. direct.
// The same route is never listed twice.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/String.h"
#include "platform/SystemProxy.h"

namespace proxy {

// Section Proxy of the updater's own INI.
struct TProxyConfig {
  String Servidor;  // empty: not set; "direto": no proxy at all; else as ProxyServer below
  String Usuario;   // the login for every proxy; empty: the system's own (see ProxyLogin.h)
  String Senha;     // in clear (the INI holds it scrambled)
  String Excecoes;  // hosts that go direct, as a bypass list below
};

// One way to reach a server.
struct TRoute {
  std::string
      Proxy;      // curl's form "http://host:port" (or socks4a://, socks5://...); empty = direct
  String Source;  // where the route came from (for the log), e.g. "atualizador.ini"
  bool operator==(const TRoute& other) const { return Proxy == other.Proxy; }
  // "direto", or the proxy's address without any login part and its source in parentheses.
  String Describe() const;
};

// The proxies a Windows-style proxy list names for `scheme` ("http", "https"), in order:
// "host:port" serves every scheme; "http=a:1;https=b:2" one per scheme (a scheme without an
// entry gets the socks= entry, if any, else none); a plain list "a:1;b:2" (a script's answer)
// gives each in turn. "DIRECT" gives the empty text (a direct connection). Entries are
// separated by ";" or blanks; an entry without a scheme is an HTTP proxy ("http://a:1").
std::vector<std::string> ProxiesFor(StringView list, std::string_view scheme);

// True when the host of `url` matches an entry of the bypass list (separated by ";", "," or
// blanks, names compared without regard to case): "*" (everything), "<local>" (a name without
// a dot), a pattern with "*" wildcards, ".suffix", a name (itself and the names under it), or
// an IPv4 network "10.0.0.0/8". An entry may carry a scheme ("http://...") or a port (":8080"),
// which must then match too.
bool IsBypassed(StringView bypass, std::string_view url);

// The routes for one address, from the INI's settings and the system's.
class TProxyResolver {
 public:
  // The system's automatic configuration: platform::AutomaticProxyForUrl by default.
  using TAutomatic = std::function<bool(const String& url, bool autoDetect, const String& scriptUrl,
                                        String& list, String& bypass)>;
  // Reads the system's settings now (platform::SystemProxySettings).
  explicit TProxyResolver(TProxyConfig config);
  TProxyResolver(TProxyConfig config, platform::TSystemProxySettings system, TAutomatic automatic);

  // The routes to try for `url`, in order; never empty. The automatic configuration is asked
  // once per scheme, host and port: detection may take seconds where no WPAD server answers.
  std::vector<TRoute> Routes(const std::string& url) const;
  const TProxyConfig& Config() const { return FConfig; }

 private:
  struct TAnswer {
    bool Found = false;
    String List, Bypass;
  };
  const TAnswer& Automatic(const std::string& url, bool detect, const String& script) const;

  mutable std::map<std::string, TAnswer> FAnswers;
  TProxyConfig FConfig;
  platform::TSystemProxySettings FSystem;
  TAutomatic FAutomatic;
};

}  // namespace proxy
