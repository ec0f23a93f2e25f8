// Proxy settings on Windows, under Wine: the values Windows' proxy settings page writes to the
// user's registry and a proxy auto-configuration script served on 127.0.0.1, followed by the
// updater's requests through a real squid; and the logged-on user's own credentials (SSPI)
// chosen when no login is configured.
//
// What Wine cannot show: a logon with the Windows user's credentials. Its SSPI has no domain
// behind it, so NTLM and Negotiate with the empty user cannot succeed here; the tests check that
// the HTTP library offers SSPI and that the updater chooses it, and that a proxy refusing that
// login ends with the proxy's own failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "TestServer.h"
#include "TestSquid.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/SystemProxy.h"
#include "server/ProxyLogin.h"
#include "server/Traffic.h"
#include "util/UUtils.h"

using namespace server_test;
using testing_support::TTempDir;

namespace {

const wchar_t kSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The user's Internet settings as Windows' proxy page writes them: the plain values and the
// connection record that carries the same choices. Restores the previous state when destroyed.
class TInternetSettings {
 public:
  TInternetSettings() { Clear(); }
  ~TInternetSettings() { Clear(); }

  void Set(bool autoDetect, const std::string& pac, const std::string& proxy,
           const std::string& bypass) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD enable = proxy.empty() ? 0 : 1;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                   sizeof enable);
    SetText(key, L"ProxyServer", proxy);
    SetText(key, L"ProxyOverride", bypass);
    if (pac.empty())
      RegDeleteValueW(key, L"AutoConfigURL");
    else
      SetText(key, L"AutoConfigURL", pac);
    RegCloseKey(key);
    // DefaultConnectionSettings: version, change counter, flags (1 direct, 2 named proxy,
    // 4 script, 8 detection), then each text with its length: proxy, bypass, script.
    std::vector<BYTE> record;
    auto dword = [&record](DWORD v) {
      for (int i = 0; i < 4; ++i) record.push_back(BYTE(v >> (8 * i)));
    };
    auto text = [&](const std::string& s) {
      dword(DWORD(s.size()));
      record.insert(record.end(), s.begin(), s.end());
    };
    dword(0x46);
    dword(++FCounter);
    dword(1 | (proxy.empty() ? 0 : 2) | (pac.empty() ? 0 : 4) | (autoDetect ? 8 : 0));
    text(proxy);
    text(bypass);
    text(pac);
    record.resize(record.size() + 32, 0);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, record.data(),
                   DWORD(record.size()));
    RegCloseKey(key);
  }
  void Clear() { Set(false, "", "", ""); }

 private:
  static void SetText(HKEY key, const wchar_t* name, const std::string& value) {
    const std::wstring w(value.begin(), value.end());
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                   DWORD((w.size() + 1) * sizeof(wchar_t)));
  }
  DWORD FCounter = 100;
};

TEST(ProxyWindows, TheSettingsPagesValuesAreRead) {
  TInternetSettings settings;
  const struct {
    bool autoDetect;
    std::string pac, proxy, bypass;
  } cases[] = {
      {false, "", "proxy.corp:3128", "<local>"},
      {false, "", "http=a.corp:80;https=b.corp:8443;socks=s.corp:1080", "*.corp;10.*;<local>"},
      {false, "http://127.0.0.1:8/proxy.pac", "", ""},
      {true, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy + c.pac);
    settings.Set(c.autoDetect, c.pac, c.proxy, c.bypass);
    const platform::TSystemProxySettings read = platform::SystemProxySettings();
    EXPECT_EQ(read.AutoDetect, c.autoDetect);
    EXPECT_EQ(ToUtf8(read.AutoConfigUrl), c.pac);
    EXPECT_EQ(ToUtf8(read.ProxyServer), c.proxy);
    EXPECT_EQ(ToUtf8(read.ProxyBypass), c.bypass);
  }
}

TEST(ProxyWindows, TheLoggedOnUsersCredentialsAreChosenWhenNoLoginIsConfigured) {
  EXPECT_TRUE(proxy::HttpLibraryHasSystemLogon()) << "curl built with SSPI";
  const proxy::TProxyLogin login =
      proxy::ChooseLogin(proxy::TProxyConfig(), proxy::HttpLibraryHasSystemLogon());
  EXPECT_EQ(login.Kind, proxy::TProxyLogin::TKind::Logon);
  EXPECT_EQ(login.Methods, proxy::kNegotiate | proxy::kNtlm);
}

// The updater in a test folder, downloading a signed package from the test HTTPS server.
struct TWindowsDownload {
  TWindowsDownload() {
    for (int i = 0; i < 200000; ++i) Payload += char(i * 13 % 251);
    TTempDir signing;
    const std::string file = signing.Native() + "quillon.zip";
    WriteFile(file, Payload);
    SignFile(file, Pki().SecretKey, false, "quillon 1.0.0.0");
    Server.Route("/download/quillon.zip", {200, Payload, "application/zip"});
    Server.Route("/download/quillon.zip.minisig", {200, ReadFile(file + ".minisig")});
    TUtil::SetIni(u"Servidor", u"CertificadosCA", FromUtf8(Pki().CaPem), Dir / u"atualizador.ini");
    TUtil::SetIni(u"Servidor", u"ChavePublica", FromUtf8(Pki().PublicKey),
                  Dir / u"atualizador.ini");
  }
  std::string Download() {
    Traffic() = {};
    try {
      TUtil::ServerResponseToFile(FromUtf8(Server.Base() + "/download/quillon.zip"));
    } catch (const proxy::EProxyAuthentication& e) {
      return "407: " + std::string(e.what());
    } catch (const Exception& e) {
      return e.what();
    }
    return testing_support::ReadFileBytes(Dir / u"quillon.zip") == Payload ? "" : "corrupted";
  }
  TTempDir Dir;
  TExeEnv Env{Dir / u"atualizador.exe"};
  platform::ScopedEnv Scoped{Env};
  TTestServer Server;
  std::string Payload;
};

size_t Tunnels(const TSquid& squid, size_t atLeast) {
  auto count = [&squid] {
    const std::string log = squid.AccessLog();
    size_t n = 0;
    for (size_t at = log.find("TCP_TUNNEL/200"); at != std::string::npos;
         at = log.find("TCP_TUNNEL/200", at + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 100 && count() < atLeast; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return count();
}

TEST(ProxyWindows, TheDownloadFollowsTheNamedProxyAndTheScriptOfTheUsersSettings) {
  TWindowsDownload t;
  TInternetSettings settings;
  TSquid squid;
  // The named proxy of the settings page.
  settings.Set(false, "", squid.Address(), "<local>");
  ASSERT_EQ(t.Download(), "");
  // Signature and package through the proxy's tunnel (the key list asked first may take one of
  // its own).
  const size_t tunnels = Tunnels(squid, 1);
  EXPECT_GE(tunnels, 1u);
  EXPECT_EQ(ToUtf8(Traffic().Route), "http://" + squid.Address() + " (configuração do sistema)");
  // The bypass list sends the server direct.
  settings.Set(false, "", squid.Address(), "<local>;127.0.0.1");
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(ToUtf8(Traffic().Route), "direto");
  // A configuration script served on 127.0.0.1 names the proxy; an unreachable named proxy
  // after it is never needed.
  TTestServer pac(TTestServer::TKind::Http);
  pac.Route("/proxy.pac", {200,
                           "function FindProxyForURL(url, host) {\n"
                           "  if (host == \"intranet\") return \"DIRECT\";\n"
                           "  return \"PROXY " +
                               squid.Address() + "; DIRECT\";\n}\n",
                           "application/x-ns-proxy-autoconfig"});
  const std::string script = pac.Base() + "/proxy.pac";
  String list, bypass;
  ASSERT_TRUE(platform::AutomaticProxyForUrl(u"https://downloads.example.com/x", false,
                                             FromUtf8(script), list, bypass));
  EXPECT_EQ(ToUtf8(list).rfind(squid.Address(), 0), 0u) << ToUtf8(list);
  ASSERT_TRUE(
      platform::AutomaticProxyForUrl(u"http://intranet/x", false, FromUtf8(script), list, bypass));
  EXPECT_EQ(ToUtf8(list), "DIRECT");
  settings.Set(false, script, "127.0.0.1:" + std::to_string(ClosedPort()), "");
  ASSERT_EQ(t.Download(), "");
  EXPECT_GT(Tunnels(squid, tunnels + 1), tunnels);
  EXPECT_EQ(ToUtf8(Traffic().Route), "http://" + squid.Address() + " (script " + script + ")");
}

TEST(ProxyWindows, AProxyThatRefusesTheWindowsUserEndsWithTheProxysFailure) {
  TWindowsDownload t;
  TInternetSettings settings;
  TSquid squid(TSquid::TLogin::Basic);  // Basic: the Windows user's credentials do not serve
  settings.Set(false, "", squid.Address(), "");
  const std::string failure = t.Download();
  EXPECT_EQ(
      failure.rfind("407: Erro: O proxy exige autenticação e recusou o usuário do Windows", 0), 0u)
      << failure;
}

}  // namespace
