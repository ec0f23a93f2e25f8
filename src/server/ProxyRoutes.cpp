#include "server/ProxyRoutes.h"

#include <cstdlib>

#include "core/Text.h"

namespace proxy {

namespace {

// The pieces of a list, split at any of `separators`, blanks trimmed, empty pieces dropped.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    const size_t b = piece.find_first_not_of(" \t\r\n");
    if (b != std::string::npos)
      pieces.push_back(piece.substr(b, piece.find_last_not_of(" \t\r\n") - b + 1));
    start = end + 1;
  }
  return pieces;
}

// The parts of an address that the bypass rules look at.
struct TTarget {
  std::string Scheme, Host;  // lower case; an IPv6 host without its brackets
  int Port = 0;
};

TTarget ParseUrl(std::string_view url) {
  TTarget t;
  const size_t colon = url.find("://");
  std::string_view rest = url;
  if (colon != std::string_view::npos) {
    t.Scheme = LowerAscii(std::string(url.substr(0, colon)));
    rest = url.substr(colon + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view port;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    t.Host = std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
    if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':')
      port = rest.substr(close + 2);
  } else {
    const size_t c = rest.find(':');
    t.Host = std::string(rest.substr(0, c));
    if (c != std::string_view::npos) port = rest.substr(c + 1);
  }
  t.Host = LowerAscii(t.Host);
  t.Port = port.empty() ? (t.Scheme == "https"  ? 443
                           : t.Scheme == "http" ? 80
                                                : 0)
                        : std::atoi(std::string(port).c_str());
  return t;
}

// Glob match with "*" standing for any run of characters.
bool Wildcard(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// An IPv4 address as a number; false when `text` is not one.
bool Ipv4(const std::string& text, uint32_t& value) {
  const auto parts = Split(text, ".");
  if (parts.size() != 4 || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  value = 0;
  for (const std::string& p : parts) {
    if (p.size() > 3 || std::atoi(p.c_str()) > 255) return false;
    value = value << 8 | uint32_t(std::atoi(p.c_str()));
  }
  return true;
}

bool EntryMatches(std::string entry, const TTarget& target) {
  entry = LowerAscii(entry);
  if (entry == "*") return true;
  if (entry == "<local>")
    return target.Host.find('.') == std::string::npos &&
           target.Host.find(':') == std::string::npos && !target.Host.empty();
  if (const size_t scheme = entry.find("://"); scheme != std::string::npos) {
    if (entry.substr(0, scheme) != target.Scheme) return false;
    entry = entry.substr(scheme + 3);
  }
  if (const size_t slash = entry.find('/'); slash != std::string::npos) {
    // An IPv4 network: address/prefix length.
    uint32_t network = 0, host = 0;
    const int bits = std::atoi(entry.c_str() + slash + 1);
    if (!Ipv4(entry.substr(0, slash), network) || !Ipv4(target.Host, host) || bits < 0 || bits > 32)
      return false;
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
    return (network & mask) == (host & mask);
  }
  if (entry.size() > 1 && entry.front() == '[') {  // [IPv6] or [IPv6]:port
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < entry.size() && entry.substr(close + 1) != ":" + std::to_string(target.Port))
      return false;
    return entry.substr(1, close - 1) == target.Host;
  }
  if (const size_t c = entry.rfind(':');
      c != std::string::npos && entry.find(':') == c && c + 1 < entry.size() &&
      entry.find_first_not_of("0123456789", c + 1) == std::string::npos) {
    if (std::atoi(entry.c_str() + c + 1) != target.Port) return false;
    entry = entry.substr(0, c);
  }
  if (entry.find('*') != std::string::npos) return Wildcard(entry, target.Host);
  if (entry.front() == '.')
    return target.Host == entry.substr(1) ||
           (target.Host.size() > entry.size() &&
            target.Host.compare(target.Host.size() - entry.size(), entry.size(), entry) == 0);
  return target.Host == entry || (target.Host.size() > entry.size() + 1 &&
                                  target.Host.compare(target.Host.size() - entry.size() - 1,
                                                      entry.size() + 1, "." + entry) == 0);
}

std::string ProxyUrl(const std::string& entry) {
  if (LowerAscii(entry) == "direct") return std::string();
  if (entry.find("://") != std::string::npos) return entry;
  return "http://" + entry;
}

const char16_t kFromIni[] = u"configuração do atualizador";
const char16_t kFromDetection[] = u"detecção automática";
const char16_t kFromSystem[] = u"configuração do sistema";

}  // namespace

String TRoute::Describe() const {
  if (Proxy.empty()) return u"direto";
  std::string shown = Proxy;
  // A login written into the address ("http://user:password@host") is never shown.
  const size_t scheme = shown.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t path = shown.find('/', start);
  const size_t at = shown.rfind('@', path == std::string::npos ? path : path - 1);
  if (at != std::string::npos && at >= start) shown.erase(start, at + 1 - start);
  return FromUtf8(shown) + (Source.empty() ? String() : u" (" + Source + u")");
}

std::vector<std::string> ProxiesFor(StringView list, std::string_view scheme) {
  const std::vector<std::string> entries = Split(ToUtf8(list), "; \t\r\n");
  std::vector<std::string> proxies;
  bool perScheme = false;
  std::string socks;
  for (const std::string& entry : entries) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    perScheme = true;
    const std::string key = LowerAscii(entry.substr(0, eq));
    const std::string value = entry.substr(eq + 1);
    if (value.empty()) continue;
    if (key == scheme) proxies.push_back(ProxyUrl(value));
    if (key == "socks" && socks.empty())
      socks = value.find("://") == std::string::npos ? "socks4a://" + value : value;
  }
  if (perScheme) {
    if (proxies.empty() && !socks.empty()) proxies.push_back(socks);
    return proxies;
  }
  for (const std::string& entry : entries) proxies.push_back(ProxyUrl(entry));
  return proxies;
}

bool IsBypassed(StringView bypass, std::string_view url) {
  const TTarget target = ParseUrl(url);
  for (const std::string& entry : Split(ToUtf8(bypass), ";, \t\r\n"))
    if (EntryMatches(entry, target)) return true;
  return false;
}

TProxyResolver::TProxyResolver(TProxyConfig config)
    : TProxyResolver(std::move(config), platform::SystemProxySettings(),
                     &platform::AutomaticProxyForUrl) {}

TProxyResolver::TProxyResolver(TProxyConfig config, platform::TSystemProxySettings system,
                               TAutomatic automatic)
    : FConfig(std::move(config)), FSystem(std::move(system)), FAutomatic(std::move(automatic)) {}

std::vector<TRoute> TProxyResolver::Routes(const std::string& url) const {
  const std::string scheme = ParseUrl(url).Scheme;
  std::vector<TRoute> routes;
  auto add = [&routes](std::string proxy, const String& source) {
    TRoute route{std::move(proxy), source};
    if (route.Proxy.empty()) route.Source.clear();
    for (const TRoute& r : routes)
      if (r == route) return;
    routes.push_back(std::move(route));
  };
  const String servidor = Trim(FConfig.Servidor);
  if (SameText(servidor, u"direto") || IsBypassed(FConfig.Excecoes, url)) return {TRoute{}};
  for (const std::string& p : ProxiesFor(servidor, scheme)) add(p, kFromIni);

  if (FSystem.AutoDetect && FAutomatic) {
    const TAnswer& a = Automatic(url, true, String());
    if (a.Found && !IsBypassed(a.Bypass, url))
      for (const std::string& p : ProxiesFor(a.List, scheme)) add(p, kFromDetection);
  }
  if (!FSystem.AutoConfigUrl.empty() && FAutomatic) {
    const TAnswer& a = Automatic(url, false, FSystem.AutoConfigUrl);
    if (a.Found && !IsBypassed(a.Bypass, url))
      for (const std::string& p : ProxiesFor(a.List, scheme))
        add(p, u"script " + FSystem.AutoConfigUrl);
  }
  if (!IsBypassed(FSystem.ProxyBypass, url))
    for (const std::string& p : ProxiesFor(FSystem.ProxyServer, scheme)) add(p, kFromSystem);
  add(std::string(), String());
  return routes;
}

const TProxyResolver::TAnswer& TProxyResolver::Automatic(const std::string& url, bool detect,
                                                         const String& script) const {
  const TTarget target = ParseUrl(url);
  const std::string key = (detect ? "detect " : "script ") + target.Scheme + "://" + target.Host +
                          ":" + std::to_string(target.Port);
  auto it = FAnswers.find(key);
  if (it != FAnswers.end()) return it->second;
  TAnswer& answer = FAnswers[key];
  answer.Found = FAutomatic(FromUtf8(url), detect, script, answer.List, answer.Bypass);
  return answer;
}

}  // namespace proxy
