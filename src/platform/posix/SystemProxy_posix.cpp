// Proxy settings on POSIX: the environment variables that curl and most programs read.
#include "platform/Env.h"
#include "platform/SystemProxy.h"

namespace platform {

namespace {

String Variable(const char16_t* lower, const char16_t* upper) {
  Env& env = Env::Default();
  String value = env.EnvironmentVariable(lower);
  if (value.empty() && upper) value = env.EnvironmentVariable(upper);
  return value;
}

}  // namespace

TSystemProxySettings SystemProxySettings() {
  TSystemProxySettings settings;
  const String all = Variable(u"all_proxy", u"ALL_PROXY");
  // HTTP_PROXY in upper case is not read: a web server's CGI sets it from a request header.
  String http = Variable(u"http_proxy", nullptr);
  String https = Variable(u"https_proxy", u"HTTPS_PROXY");
  if (http.empty()) http = all;
  if (https.empty()) https = all;
  if (!http.empty()) settings.ProxyServer += u"http=" + http;
  if (!https.empty()) {
    if (!settings.ProxyServer.empty()) settings.ProxyServer += u";";
    settings.ProxyServer += u"https=" + https;
  }
  settings.ProxyBypass = Variable(u"no_proxy", u"NO_PROXY");
  return settings;
}

bool AutomaticProxyForUrl(const String&, bool, const String&, String&, String&) { return false; }

}  // namespace platform
