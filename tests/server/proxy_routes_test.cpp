// Proxy settings: the Windows-style proxy and bypass lists (what Windows' settings page and the
// proxy environment variables hold), the order of the routes a request tries, and the choice
// of login.
#include <gtest/gtest.h>

#include "core/Text.h"
#include "server/ProxyLogin.h"
#include "server/ProxyRoutes.h"
#include "util/ServerSettings.h"

namespace {

using proxy::TProxyConfig;
using proxy::TProxyLogin;
using proxy::TProxyResolver;
using Strings = std::vector<std::string>;

TProxyConfig Config(const char16_t* servidor, const char16_t* usuario = u"",
                    const char16_t* senha = u"", const char16_t* excecoes = u"") {
  return {servidor, usuario, senha, excecoes};
}

TEST(ProxyRoutes, ProxyListsNameTheProxiesOfEachScheme) {
  const struct {
    const char16_t* list;
    const char* scheme;
    Strings proxies;
  } cases[] = {
      {u"", "https", {}},
      {u"proxy:3128", "https", {"http://proxy:3128"}},
      {u"proxy:3128", "http", {"http://proxy:3128"}},
      {u" proxy:3128 ", "http", {"http://proxy:3128"}},
      {u"http=a:80;https=b:8443", "https", {"http://b:8443"}},
      {u"http=a:80;https=b:8443", "http", {"http://a:80"}},
      {u"HTTP=a:80", "http", {"http://a:80"}},
      {u"http=a:80", "https", {}},  // no https entry: https goes direct
      {u"http=a:80;socks=s:1080", "https", {"socks4a://s:1080"}},
      {u"ftp=f:21;https=", "https", {}},
      {u"https=http://u:p@b:3128", "https", {"http://u:p@b:3128"}},
      {u"http=http://a:1;https=socks5h://s:1080", "https", {"socks5h://s:1080"}},
      // A script's answer: the proxies in turn, DIRECT as a direct connection.
      {u"a:1;b:2", "https", {"http://a:1", "http://b:2"}},
      {u"a:1; DIRECT", "https", {"http://a:1", ""}},
      {u"a:1 b:2", "http", {"http://a:1", "http://b:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.list) + " / " + c.scheme);
    EXPECT_EQ(proxy::ProxiesFor(c.list, c.scheme), c.proxies);
  }
}

TEST(ProxyRoutes, BypassListsExemptTheirHosts) {
  const struct {
    const char16_t* bypass;
    const char* url;
    bool bypassed;
  } cases[] = {
      {u"", "https://downloads.example.com/x", false},
      {u"*", "https://downloads.example.com/x", true},
      {u"<local>", "https://intranet/x", true},
      {u"<local>", "https://intranet:8443/x", true},
      {u"<local>", "https://downloads.example.com/x", false},
      {u"<local>", "https://127.0.0.1/x", false},
      {u"<local>", "https://[::1]/x", false},
      {u"*.example.com", "https://downloads.example.com/x", true},
      {u"*.example.com", "https://example.com/x", false},
      {u"*.EXAMPLE.com", "https://Downloads.Example.COM/x", true},
      {u"10.*", "http://10.1.2.3/x", true},
      {u"10.*", "http://110.1.2.3/x", false},
      {u".example.com", "https://a.b.example.com/x", true},
      {u".example.com", "https://example.com/x", true},
      {u".example.com", "https://badexample.com/x", false},
      {u"example.com", "https://downloads.example.com/x", true},  // names under it too
      {u"example.com", "https://notexample.com/x", false},
      {u"127.0.0.1", "https://127.0.0.1:4443/x", true},
      {u"127.0.0.1:4443", "https://127.0.0.1:4443/x", true},
      {u"127.0.0.1:4443", "https://127.0.0.1:5443/x", false},
      {u"example.com:443", "https://example.com/x", true},  // the scheme's port
      {u"http://example.com", "https://example.com/x", false},
      {u"https://example.com", "https://example.com/x", true},
      {u"192.168.0.0/16", "https://192.168.10.20/x", true},
      {u"192.168.0.0/16", "https://192.169.10.20/x", false},
      {u"[::1]", "https://[::1]:4443/x", true},
      {u"a.com;b.com, c.com d.com", "https://c.com/x", true},
      {u"<local>;*.corp", "https://srv.corp/x", true},
      {u"example.com", "https://user:pw@example.com/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.bypass) + " / " + c.url);
    EXPECT_EQ(proxy::IsBypassed(c.bypass, c.url), c.bypassed);
  }
}

// The system's automatic configuration as a table: what detection and the script answer.
struct TAutomaticAnswers {
  bool DetectionFinds = false;
  String Detected;
  bool ScriptRuns = false;
  String Scripted, ScriptBypass;
  std::vector<std::string> Asked;  // "detect" / the script's address, in order
  TProxyResolver::TAutomatic Function() {
    return [this](const String&, bool detect, const String& script, String& list, String& bypass) {
      Asked.push_back(detect ? "detect" : ToUtf8(script));
      list = detect ? Detected : Scripted;
      bypass = detect ? String() : ScriptBypass;
      return detect ? DetectionFinds : ScriptRuns;
    };
  }
};

Strings Proxies(const std::vector<proxy::TRoute>& routes) {
  Strings proxies;
  for (const auto& r : routes) proxies.push_back(r.Proxy.empty() ? "direct" : r.Proxy);
  return proxies;
}

TEST(ProxyRoutes, RoutesFollowTheUpdatersSettingsThenTheSystemsThenDirect) {
  const std::string url = "https://downloads.example.com/download/quillon.zip";
  platform::TSystemProxySettings system;
  system.AutoDetect = true;
  system.AutoConfigUrl = u"http://wpad.corp/proxy.pac";
  system.ProxyServer = u"http=named:80;https=named:443";
  system.ProxyBypass = u"<local>";
  TAutomaticAnswers answers;
  answers.DetectionFinds = true;
  answers.Detected = u"detected:8080";
  answers.ScriptRuns = true;
  answers.Scripted = u"scripted:3128;DIRECT";

  const struct {
    const char* name;
    TProxyConfig config;
    Strings routes;
  } cases[] = {
      {"system only",
       Config(u""),
       {"http://detected:8080", "http://scripted:3128", "direct", "http://named:443"}},
      {"INI first",
       Config(u"ini:3128"),
       {"http://ini:3128", "http://detected:8080", "http://scripted:3128", "direct",
        "http://named:443"}},
      {"INI says direct", Config(u"Direto"), {"direct"}},
      {"INI exempts the host", Config(u"ini:3128", u"", u"", u"*.example.com"), {"direct"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.Asked.clear();
    const TProxyResolver resolver(c.config, system, answers.Function());
    EXPECT_EQ(Proxies(resolver.Routes(url)), c.routes);
  }
  // Detection finds nothing, the script cannot be run: the named proxy, then direct.
  answers.DetectionFinds = answers.ScriptRuns = false;
  answers.Asked.clear();
  EXPECT_EQ(Proxies(TProxyResolver({}, system, answers.Function()).Routes(url)),
            (Strings{"http://named:443", "direct"}));
  EXPECT_EQ(answers.Asked, (Strings{"detect", "http://wpad.corp/proxy.pac"}));
  // The named proxy's bypass list, and the script's own, send a host direct.
  EXPECT_EQ(Proxies(TProxyResolver({}, system, answers.Function()).Routes("https://intranet/x")),
            (Strings{"direct"}));
  answers.ScriptRuns = true;
  answers.ScriptBypass = u"*.example.com";
  system.AutoDetect = false;
  system.ProxyServer.clear();
  EXPECT_EQ(Proxies(TProxyResolver({}, system, answers.Function()).Routes(url)),
            (Strings{"direct"}));
  // No settings anywhere: direct.
  EXPECT_EQ(Proxies(TProxyResolver({}, {}, nullptr).Routes(url)), (Strings{"direct"}));
}

TEST(ProxyRoutes, TheRouteShownNeverCarriesALogin) {
  const struct {
    std::string proxy;
    const char16_t* source;
    const char16_t* shown;
  } cases[] = {
      {"", u"", u"direto"},
      {"http://proxy:3128", u"configuração do sistema",
       u"http://proxy:3128 (configuração do sistema)"},
      {"http://user:secret@proxy:3128", u"", u"http://proxy:3128"},
      {"http://us%40er:p@ss@proxy:3128", u"", u"http://proxy:3128"},
      {"user:secret@proxy:3128", u"", u"proxy:3128"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToUtf8((proxy::TRoute{c.proxy, c.source}).Describe()), ToUtf8(c.shown));
}

TEST(ProxyLogin, TheConfiguredUserElseTheLoggedOnUsersOwnCredentialsWhereTheSystemHasThem) {
  using K = TProxyLogin::TKind;
  const unsigned long kAll = proxy::kBasic | proxy::kDigest | proxy::kNtlm | proxy::kNegotiate;
  const struct {
    const char* name;
    TProxyConfig config;
    bool systemLogon;
    K kind;
    std::string user, password;
    unsigned long methods;
  } cases[] = {
      {"configured", Config(u"", u"maria", u"segredo"), false, K::Configured, "maria", "segredo",
       kAll},
      {"configured, SSPI at hand", Config(u"", u"maria", u"segredo"), true, K::Configured, "maria",
       "segredo", kAll},
      {"Windows: the logged-on user", Config(u""), true, K::Logon, "", "",
       proxy::kNegotiate | proxy::kNtlm},
      {"no login", Config(u""), false, K::None, "", "", kAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TProxyLogin login = proxy::ChooseLogin(c.config, c.systemLogon);
    EXPECT_EQ(login.Kind, c.kind);
    EXPECT_EQ(login.User, c.user);
    EXPECT_EQ(login.Password, c.password);
    EXPECT_EQ(login.Methods, c.methods);
  }
}

TEST(ProxyLogin, TheRefusalNamesTheProxyTheUserAndTheMethodsButNoPassword) {
  const proxy::TRoute route{"http://maria:segredo@proxy:3128", u"configuração do atualizador"};
  const TProxyLogin login = proxy::ChooseLogin(Config(u"", u"maria", u"segredo"), false);
  const std::string text =
      ToUtf8(proxy::ProxyAuthenticationMessage(route, login, proxy::kBasic | proxy::kNtlm));
  EXPECT_EQ(text.rfind("O proxy exige autenticação e recusou o usuário \"maria\"", 0), 0u) << text;
  EXPECT_NE(text.find("http://proxy:3128 (configuração do atualizador)"), std::string::npos);
  EXPECT_NE(text.find("Basic, NTLM"), std::string::npos);
  EXPECT_EQ(text.find("segredo"), std::string::npos);
}

}  // namespace

namespace {

// The password's code units as the hexadecimal text an unscrambled password would give.
String ToUtf16Hex(const String& text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String hex;
  for (char16_t unit : text)
    for (int shift = 12; shift >= 0; shift -= 4) hex += kHex[(unit >> shift) & 15];
  return hex;
}

TEST(ProxySettings, ThePasswordIsKeptScrambledInAFormEveryIniKeeps) {
  for (const char16_t* password :
       {u"", u"s3nha-do-proxy", u"Uma senha longa, com acentuação: çãõé € ~}|{ e mais texto"}) {
    const String stored = servidor::ProxyPasswordForIni(password);
    EXPECT_EQ(stored.find_first_not_of(u"0123456789ABCDEF"), String::npos);
    if (*password) {
      EXPECT_EQ(stored.find(ToUtf16Hex(password)), String::npos);
    }
    EXPECT_EQ(ToUtf8(servidor::ProxyPasswordFromIni(stored)), ToUtf8(password));
    EXPECT_EQ(ToUtf8(servidor::ProxyPasswordFromIni(u" " + LowerCase(stored) + u" ")),
              ToUtf8(password));
  }
  for (const char16_t* bad : {u"senha", u"12G4", u"123"})
    EXPECT_EQ(servidor::ProxyPasswordFromIni(bad), u"") << ToUtf8(bad);
}

}  // namespace
