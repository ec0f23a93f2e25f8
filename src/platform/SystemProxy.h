// The proxy settings of the user running the program, as the system keeps them, and the
// system's own answer for an automatic configuration (detection or script).
//
// Windows: the user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser: what the
// proxy page of Windows' settings writes) and WinHttpGetProxyForUrl for automatic detection
// (WPAD) and the configuration script. POSIX: the environment variables, read as curl reads
// them, written in the same form as Windows keeps its settings, so one parser serves both.
#pragma once

#include "core/String.h"

namespace platform {

struct TSystemProxySettings {
  bool AutoDetect = false;  // find the proxy by automatic detection (WPAD)
  String AutoConfigUrl;     // address of a proxy auto-configuration script; empty = none
  // The named proxy: "host:port" for every scheme, or per scheme "http=host:port;https=..."
  // (socks= for a SOCKS server); an entry may carry a scheme ("http://user:pw@host:port").
  // Empty = none.
  String ProxyServer;
  // Names that go direct, separated by ";", "," or blanks: "<local>" (names without a dot),
  // wildcards ("*.empresa.local", "10.*"), names and suffixes (".empresa.local").
  String ProxyBypass;
};

// Windows: the current user's settings; all empty when they cannot be read.
// POSIX: ProxyServer "http=<http_proxy>;https=<https_proxy or HTTPS_PROXY>", falling back to
// all_proxy/ALL_PROXY for a scheme without its own (http_proxy is read in lower case only, as
// curl does), and ProxyBypass from no_proxy/NO_PROXY. Never automatic detection or a script.
TSystemProxySettings SystemProxySettings();

// The proxies that automatic detection (`autoDetect`) or the script at `scriptUrl` choose for
// `url`, as the system finds them. True when an answer was found: `proxyList` holds the
// proxies to try in order ("host:port;host:port"; "DIRECT" or empty for a direct connection)
// and `bypass` the names the answer exempts. False when the system found none (no WPAD server,
// a script that cannot be fetched or run) and on POSIX, which has no such service.
bool AutomaticProxyForUrl(const String& url, bool autoDetect, const String& scriptUrl,
                          String& proxyList, String& bypass);

}  // namespace platform
