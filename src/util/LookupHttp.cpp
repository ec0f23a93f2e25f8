#include "util/LookupHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/Exception.h"
#include "core/Text.h"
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

String Decode(const std::string& bytes, std::string contentType) {
  for (char& c : contentType) c = char(std::tolower(uint8_t(c)));
  std::string charset;
  const size_t at = contentType.find("charset=");
  if (at != std::string::npos) {
    charset = contentType.substr(at + 8);
    charset = charset.substr(0, charset.find_first_of("; "));
    if (!charset.empty() && charset.front() == '"')
      charset = charset.substr(1, charset.find('"', 1) - 1);
  }
  if (charset == "utf-8" || charset == "utf8") return FromUtf8(bytes);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1")
    return FromBuiltInCodePage(bytes, CP_LATIN1);
  if (charset == "windows-1252" || charset == "cp1252")
    return FromBuiltInCodePage(bytes, CP_ANSI_1252);
  return IsValidUtf8(bytes) ? FromUtf8(bytes) : FromBuiltInCodePage(bytes, CP_LATIN1);
}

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
  if (request.UserAgent) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.UserAgent);
  tls.Apply(curl);
  // Only the proxy named here: none from the environment.
  const std::string proxy = request.ProxyHost.empty()
                                ? std::string()
                                : ToUtf8(request.ProxyHost + u":" + request.ProxyPort);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  const std::string proxyUser = ToUtf8(request.ProxyUser), proxyPass = ToUtf8(request.ProxyPass);
  if (!proxy.empty() && !proxyUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPass.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  if (body.TooLong) throw Exception(u"Resposta longa demais");
  if (code != CURLE_OK) throw Exception(FromUtf8(error[0] ? error : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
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
