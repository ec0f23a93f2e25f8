#include "util/LookupHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "server/ProxyLogin.h"
#include "util/ServerSettings.h"
#include "util/TlsPolicy.h"

namespace util {

namespace {

constexpr size_t kMaxBody = 4 * 1024 * 1024;

struct TBody {
  std::string Bytes;
  bool TooLong = false;
  static size_t Write(char* data, size_t size, size_t items, void* arg) {
    TBody& body = *static_cast<TBody*>(arg);
    if (body.Bytes.size() + size * items > kMaxBody) {
      body.TooLong = true;
      return 0;  // ends the transfer
    }
    body.Bytes.append(data, size * items);
    return size * items;
  }
};

struct TEasy {
  CURL* Curl;
  TEasy() : Curl(curl_easy_init()) {}
  ~TEasy() { curl_easy_cleanup(Curl); }
};

// The code page of a character set name of the answer's Content-Type (lower case); 0 when the
// name is not known here.
unsigned CodePageOf(const std::string& charset) {
  static const struct {
    const char* Name;
    unsigned CodePage;
  } kNames[] = {
      {"utf-8", 65001},       {"utf8", 65001},        {"utf-16le", 1200},
      {"utf-16be", 1201},     {"us-ascii", 20127},    {"ascii", 20127},
      {"iso-8859-1", 28591},  {"iso8859-1", 28591},   {"latin1", 28591},
      {"iso-8859-2", 28592},  {"iso-8859-15", 28605}, {"windows-1250", 1250},
      {"windows-1251", 1251}, {"windows-1252", 1252}, {"cp1252", 1252},
      {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1257", 1257},
      {"koi8-r", 20866},      {"shift_jis", 932},     {"gbk", 936},
      {"gb2312", 936},        {"big5", 950},          {"euc-kr", 949},
  };
  for (const auto& known : kNames)
    if (charset == known.Name) return known.CodePage;
  return 0;
}

String WithoutByteOrderMark(String text) {
  if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
  return text;
}

// UTF-16 in the byte order its mark gives; without a mark, `bigEndian` decides.
String FromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    bigEndian = false;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    bigEndian = true;
    bytes.remove_prefix(2);
  }
  if (!bigEndian) return FromUtf16LeBytes(bytes);
  std::string swapped(bytes.substr(0, bytes.size() & ~size_t(1)));
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return FromUtf16LeBytes(swapped);
}

// The body as text in the character set its Content-Type declares; without one, or with one
// that is not known or does not fit the bytes: UTF-8 when the bytes are valid UTF-8, else
// ISO-8859-1. A byte-order mark is dropped.
String Decode(const std::string& bytes, std::string contentType) {
  for (char& c : contentType) c = char(std::tolower(uint8_t(c)));
  std::string charset;
  const size_t at = contentType.find("charset=");
  if (at != std::string::npos) {
    charset = contentType.substr(at + 8);
    if (!charset.empty() && charset.front() == '"')
      charset = charset.substr(1, charset.find('"', 1) - 1);
    else
      charset = charset.substr(0, charset.find_first_of("; \t"));
  }
  // "utf-16" without an order: the byte-order mark, else big-endian (RFC 2781).
  if (charset == "utf-16" || charset == "utf-16be")
    return WithoutByteOrderMark(FromUtf16(bytes, true));
  if (charset == "utf-16le") return WithoutByteOrderMark(FromUtf16(bytes, false));
  if (const unsigned codePage = CodePageOf(charset); codePage != 0) {
    if (codePage == 65001) {
      if (IsValidUtf8(bytes)) return WithoutByteOrderMark(FromUtf8(bytes));
    } else {
      String text;
      if (platform::Env::Default().FromCodePage(bytes, codePage, text))
        return WithoutByteOrderMark(std::move(text));
    }
  }
  return WithoutByteOrderMark(IsValidUtf8(bytes) ? FromUtf8(bytes)
                                                 : FromBuiltInCodePage(bytes, CP_LATIN1));
}

// Ends a transfer that has been connected for longer than its read limit: the limit bounds
// the whole exchange after connecting, however slowly the server keeps sending.
struct TDeadline {
  using TClock = std::chrono::steady_clock;
  CURL* Curl = nullptr;
  TClock::time_point Start = TClock::now();
  long ReadLimitMs = 0;
  bool Expired = false;
  static int OnProgress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& deadline = *static_cast<TDeadline*>(arg);
    curl_off_t connectUs = 0;
    curl_easy_getinfo(deadline.Curl, CURLINFO_CONNECT_TIME_T, &connectUs);
    if (connectUs <= 0) return 0;  // still connecting: the connect limit holds
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - deadline.Start);
    if (elapsed.count() - connectUs <= curl_off_t(deadline.ReadLimitMs) * 1000) return 0;
    deadline.Expired = true;
    return 1;
  }
};

}  // namespace

String LookupGet(const TLookupRequest& request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  TEasy easy;
  if (!easy.Curl) throw Exception(u"Não foi possível iniciar a consulta");
  CURL* curl = easy.Curl;
  char error[CURL_ERROR_SIZE] = {};
  TBody body;
  const TTlsPolicy tls;
  curl_easy_setopt(curl, CURLOPT_URL, request.URL.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TBody::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, (request.ReadTimeoutMs + 999) / 1000));
  // The read limit bounds the whole exchange after connecting; the connect limit and the read
  // limit together bound the request.
  TDeadline deadline;
  deadline.Curl = curl;
  deadline.ReadLimitMs = std::max(1L, request.ReadTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TDeadline::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &deadline);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.ConnectTimeoutMs + deadline.ReadLimitMs);
  if (request.UserAgent) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.UserAgent);
  tls.Apply(curl);
  // The proxy named by the request, or else the routes of the updater's and the system's
  // settings (server/ProxyRoutes.h), each next one tried when a proxy cannot be reached.
  proxy::TProxyConfig settings;
  std::vector<proxy::TRoute> routes;
  if (!request.ProxyHost.empty()) {
    settings.Usuario = request.ProxyUser;
    settings.Senha = request.ProxyPass;
    routes.push_back({"http://" + ToUtf8(request.ProxyHost + u":" + request.ProxyPort), u""});
  } else {
    settings = servidor::Proxy();
    routes = proxy::TProxyResolver(settings).Routes(request.URL);
  }
  const proxy::TProxyLogin login = proxy::ChooseLogin(settings, proxy::HttpLibraryHasSystemLogon());
  CURLcode code = CURLE_OK;
  const proxy::TRoute* used = nullptr;
  for (const proxy::TRoute& route : routes) {
    used = &route;
    curl_easy_setopt(curl, CURLOPT_PROXY, route.Proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, login.Methods);
    if (login.Kind == proxy::TProxyLogin::TKind::Configured) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, login.User.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, login.Password.c_str());
    } else if (login.Kind == proxy::TProxyLogin::TKind::Logon) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
    }
    body = TBody();
    deadline.Start = TDeadline::TClock::now();
    code = curl_easy_perform(curl);
    long connectCode = 0, offered = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (!route.Proxy.empty() && connectCode == 407) {
      curl_easy_getinfo(curl, CURLINFO_PROXYAUTH_AVAIL, &offered);
      throw proxy::EProxyAuthentication(
          proxy::ProxyAuthenticationMessage(route, login, (unsigned long)offered));
    }
    if (route.Proxy.empty() || connectCode != 0 ||
        (code != CURLE_COULDNT_RESOLVE_PROXY && code != CURLE_COULDNT_CONNECT))
      break;
  }
  if (body.TooLong) throw Exception(u"Resposta longa demais");
  if (deadline.Expired || code == CURLE_OPERATION_TIMEDOUT)
    throw Exception(u"Tempo esgotado: a resposta não chegou em " +
                    IntToStr(int(deadline.ReadLimitMs)) + u" ms");
  if (code != CURLE_OK) throw Exception(FromUtf8(error[0] ? error : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 407 && used && !used->Proxy.empty())
    throw proxy::EProxyAuthentication(proxy::ProxyAuthenticationMessage(*used, login, 0));
  if (status < 200 || status > 299) throw Exception(u"HTTP " + IntToStr(status));
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  return Decode(body.Bytes, type ? type : "");
}

std::string PercentEncode(StringView text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace util
