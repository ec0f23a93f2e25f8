// Proxy settings on Windows: the current user's Internet settings and WinHTTP's automatic
// proxy service (WPAD detection and configuration scripts).
#include "platform/win32/Win32.h"
// (after <windows.h>)
#include <winhttp.h>

#include "platform/SystemProxy.h"

namespace platform {

namespace {

// Takes a string WinHTTP allocated, and frees it.
String Take(LPWSTR text) {
  // A field WinHTTP left null becomes an empty string, with nothing to free.
  if (!text) return String();
  String value = win32::FromWide(std::wstring(text));
  ::GlobalFree(text);
  return value;
}

// Owns the WinHTTP session for one lookup, so every return path closes it; Handle is null when
// opening failed, which the user must check.
struct TSession {
  HINTERNET Handle;
  TSession()
      : Handle(::WinHttpOpen(L"Quillon", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)) {}
  ~TSession() {
    if (Handle) ::WinHttpCloseHandle(Handle);
  }
};

}  // namespace

TSystemProxySettings SystemProxySettings() {
  TSystemProxySettings settings;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  // On failure the caller gets the settings as default-constructed.
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
  settings.AutoDetect = config.fAutoDetect != FALSE;
  settings.AutoConfigUrl = Take(config.lpszAutoConfigUrl);
  settings.ProxyServer = Take(config.lpszProxy);
  settings.ProxyBypass = Take(config.lpszProxyBypass);
  return settings;
}

// Asks WinHTTP which proxy serves `url`. False, with both outputs empty, means that no answer was
// found; true with "DIRECT" means that the answer is to use no proxy.
bool AutomaticProxyForUrl(const String& url, bool autoDetect, const String& scriptUrl,
                          String& proxyList, String& bypass) {
  proxyList.clear();
  bypass.clear();
  if (!autoDetect && scriptUrl.empty()) return false;
  TSession session;
  if (!session.Handle) return false;
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  // Named, because the options keep only a pointer to its text and both lookups below read it.
  const std::wstring script = win32::Wide(scriptUrl);
  // Detection wins: with autoDetect set, scriptUrl is ignored, so trying the script as well takes
  // a second call with autoDetect false.
  if (autoDetect) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  const std::wstring target = win32::Wide(url);
  WINHTTP_PROXY_INFO info = {};
  // The first attempt sends no credentials; only a login failure leads to the second.
  options.fAutoLogonIfChallenged = FALSE;
  BOOL found = ::WinHttpGetProxyForUrl(session.Handle, target.c_str(), &options, &info);
  if (!found && ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    // The script's server asks for a login: the user's own, as Windows' clients do.
    options.fAutoLogonIfChallenged = TRUE;
    found = ::WinHttpGetProxyForUrl(session.Handle, target.c_str(), &options, &info);
  }
  if (!found) return false;
  // Both strings are taken before the access type is looked at, so they are freed for a direct
  // answer too.
  const String proxy = Take(info.lpszProxy);
  bypass = Take(info.lpszProxyBypass);
  proxyList = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? proxy : String(u"DIRECT");
  return true;
}

}  // namespace platform
