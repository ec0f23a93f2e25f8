#include "server/UDMServerOrvand.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/OsError.h"
#include "server/ProxyLogin.h"
#include "server/Traffic.h"

TDMServerOrvand* DMServerOrvand = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

// The largest CA file accepted; a PEM bundle of every public root is about 200 KiB.
constexpr int64_t kMaxCaFileSize = 8 << 20;

[[noreturn]] void Fail(const std::string& reason) {
  throw Exception(Format(u"REST request failed: %s", {FromUtf8(reason)}));
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::string p(prefix);
  return s.size() >= p.size() && LowerAscii(s.substr(0, p.size())) == p;
}

std::string TrimAscii(std::string s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Reads the whole CA file through the platform layer (so the path rules are the system's).
bool ReadCaFile(const String& path, std::string& pem, std::string& error) {
  const int err = platform::ReadWholeFile(path, pem, size_t(kMaxCaFileSize));
  if (err == platform::kErrorFileTooLarge)
    error = "the CA file " + ToUtf8(path) + " is too large";
  else if (err != 0)
    error =
        "cannot read the CA file " + ToUtf8(path) + " (system error " + std::to_string(err) + ")";
  return err == 0;
}

}  // namespace

// One request hop's state, shared with libcurl's callbacks.
struct TDMServerOrvand::TTransfer {
  explicit TTransfer(TResponseSink& sink) : Sink(sink) {}
  TResponseSink& Sink;
  int Status = 0;
  bool HasLocation = false;
  bool IsRedirect = false;
  bool HeadersDone = false;
  bool Declined = false;  // the sink answered false to Accept
  bool ViaProxy = false;
  bool ProxyChallenge = false;  // the answer read is the proxy's 407, not the server's
  std::string ContentType;
  std::vector<std::pair<std::string, std::string>> Headers;  // of the answer being read
  uint64_t BodyBytes = 0;
  std::exception_ptr Failure;
  std::string CaPem;    // extra trusted roots, added to each new TLS context
  std::string CaError;  // why they could not be added
  Clock::time_point LastData;

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static CURLcode OnSslContext(CURL* curl, void* sslContext, void* self);
};

size_t TDMServerOrvand::TTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<TTransfer*>(self);
  const size_t n = size * count;
  t.LastData = Clock::now();
  const std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {  // a new answer begins (after a 1xx or a redirect)
    t.Status = 0;
    t.HasLocation = t.IsRedirect = t.HeadersDone = t.ProxyChallenge = false;
    t.ContentType.clear();
    t.Headers.clear();
    const size_t sp = line.find(' ');
    if (sp != std::string::npos) t.Status = std::atoi(line.c_str() + sp + 1);
    return n;
  }
  if (t.HeadersDone) return n;  // trailers
  if (StartsWithNoCase(line, "location:")) {
    t.HasLocation = !TrimAscii(line.substr(9)).empty();
  } else if (StartsWithNoCase(line, "content-type:")) {
    t.ContentType = TrimAscii(line.substr(13));
  } else if (const size_t colon = line.find(':');
             colon != std::string::npos && colon > 0 && line[0] != ' ' && line[0] != '\t') {
    t.Headers.emplace_back(line.substr(0, colon), TrimAscii(line.substr(colon + 1)));
  }
  if (TrimAscii(line).empty()) {
    if (t.Status >= 100 && t.Status < 200) return n;  // informational, the answer follows
    if (t.Status >= 300 && t.Status < 400 && t.HasLocation) {
      t.IsRedirect = true;
      return n;
    }
    if (t.Status == 407 && t.ViaProxy) {
      // The proxy's, for an http address: curl answers it with a login or it ends the request.
      t.ProxyChallenge = true;
      return n;
    }
    t.HeadersDone = true;
    try {
      for (const auto& [name, value] : t.Headers) t.Sink.Header(name, value);
      if (!t.Sink.Accept(t.Status, t.ContentType)) {
        t.Declined = true;
        return 0;
      }
    } catch (...) {
      t.Failure = std::current_exception();
      return 0;
    }
  }
  return n;
}

size_t TDMServerOrvand::TTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<TTransfer*>(self);
  const size_t n = size * count;
  t.LastData = Clock::now();
  if (t.IsRedirect || t.ProxyChallenge) return n;  // not the resource's body
  t.BodyBytes += n;
  try {
    t.Sink.Write(data, n);
  } catch (...) {
    t.Failure = std::current_exception();
    return 0;
  }
  return n;
}

CURLcode TDMServerOrvand::TTransfer::OnSslContext(CURL*, void* sslContext, void* self) {
  auto& t = *static_cast<TTransfer*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  BIO* bio = BIO_new_mem_buf(t.CaPem.data(), int(t.CaPem.size()));
  STACK_OF(X509_INFO)* infos =
      bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  int added = 0;
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
  }
  if (infos) sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (bio) BIO_free(bio);
  if (added == 0) {
    t.CaError = "no certificate could be read from the CA file";
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

TDMServerOrvand::TDMServerOrvand() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FCurl = curl_easy_init();
  FMulti = curl_multi_init();
  if (!FCurl || !FMulti) {
    if (FCurl) curl_easy_cleanup(static_cast<CURL*>(FCurl));
    if (FMulti) curl_multi_cleanup(static_cast<CURLM*>(FMulti));
    Fail("cannot create the HTTP client");
  }
}

TDMServerOrvand::~TDMServerOrvand() {
  curl_easy_cleanup(static_cast<CURL*>(FCurl));
  curl_multi_cleanup(static_cast<CURLM*>(FMulti));
}

int TDMServerOrvand::Execute(const String& URL, TResponseSink& sink) {
  String trimmed = URL;
  while (!trimmed.empty() && trimmed.back() == u'/') trimmed.pop_back();
  std::string url = ToUtf8(trimmed);
  FEffectiveURL.clear();
  FContentType.clear();
  CURL* curl = static_cast<CURL*>(FCurl);
  for (unsigned hop = 0;; ++hop) {
    TTransfer transfer(sink);
    ExecuteHop(url, transfer);
    if (!transfer.IsRedirect) {
      FEffectiveURL = FromUtf8(url);
      FContentType = transfer.ContentType;
      return transfer.Status;
    }
    if (hop >= MaxRedirects)
      Fail("Maximum (" + std::to_string(MaxRedirects) + ") redirects followed");
    char* next = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    if (!next) Fail("redirect without a usable address");
    const std::string target(next);
    const bool toHttps = StartsWithNoCase(target, "https://");
    if (!toHttps && !StartsWithNoCase(target, "http://"))
      Fail("redirect to an address that is neither http nor https refused: " + target);
    if (StartsWithNoCase(url, "https://") && !toHttps)
      Fail("redirect from https to http refused: " + target);
    url = target;
  }
}

// A proxy that could not be reached: the next route is tried.
struct TDMServerOrvand::TUnreachable {
  std::string Reason;
};

void TDMServerOrvand::ExecuteHop(const std::string& url, TTransfer& transfer) {
  if (!FResolver) FResolver = std::make_unique<proxy::TProxyResolver>(Proxy);
  for (const proxy::TRoute& route : FResolver->Routes(url)) {
    if (!route.Proxy.empty() &&
        std::find(FUnreachable.begin(), FUnreachable.end(), route.Proxy) != FUnreachable.end())
      continue;
    FRouteUsed = route.Describe() + FPassedOver;
    try {
      ExecuteRoute(url, transfer, route);
    } catch (const TUnreachable& e) {
      FUnreachable.push_back(route.Proxy);
      FPassedOver += u"; inalcançável: " + route.Describe() + u": " + FromUtf8(e.Reason);
      continue;
    } catch (...) {
      Traffic().BodyBytes += transfer.BodyBytes;
      Traffic().Route = FRouteUsed;
      throw;
    }
    Traffic().BodyBytes += transfer.BodyBytes;
    Traffic().Route = FRouteUsed;
    return;
  }
  Fail("no way to reach the server" + ToUtf8(FPassedOver));
}

void TDMServerOrvand::ExecuteRoute(const std::string& url, TTransfer& transfer,
                                   const proxy::TRoute& route) {
  CURL* curl = static_cast<CURL*>(FCurl);
  CURLM* multi = static_cast<CURLM*>(FMulti);
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  transfer.Status = 0;
  transfer.IsRedirect = transfer.HeadersDone = transfer.ProxyChallenge = false;
  transfer.Failure = nullptr;
  transfer.CaError.clear();
  transfer.ViaProxy = !route.Proxy.empty();
  if (!CertificadosCA.empty() && !ReadCaFile(CertificadosCA, transfer.CaPem, transfer.CaError))
    Fail(transfer.CaError);

  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, to check each hop
  // The route's proxy, or none (not even from the environment: the routes already hold it).
  curl_easy_setopt(curl, CURLOPT_PROXY, route.Proxy.c_str());
  const proxy::TProxyLogin login = proxy::ChooseLogin(Proxy, proxy::HttpLibraryHasSystemLogon());
  if (transfer.ViaProxy) {
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the tunnel's are not ours
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, login.Methods);
    if (login.Kind == proxy::TProxyLogin::TKind::Configured) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, login.User.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, login.Password.c_str());
    } else if (login.Kind == proxy::TProxyLogin::TKind::Logon) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");  // the logged-on user, through SSPI
    }
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ConnectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // On Windows the roots are those of Windows' own certificate store; elsewhere curl takes the
  // system's CA bundle and leaves this option aside.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillon/1.0");
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer, larger writes
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (!transfer.CaPem.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TTransfer::OnSslContext) != CURLE_OK)
      Fail("this TLS library cannot add the certificates of the CA file");
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, (std::string("Accept: ") + Accept).c_str());
  headers = curl_slist_append(headers, (std::string("Accept-Charset: ") + AcceptCharset).c_str());
  for (const std::string& h : RequestHeaders) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  struct TSlistFree {
    curl_slist* List;
    ~TSlistFree() { curl_slist_free_all(List); }
  } freeHeaders{headers};

  // Driven through the multi interface so that a silence longer than ReadTimeoutMs is noticed
  // to the millisecond (libcurl's own low-speed limit counts whole seconds).
  curl_multi_add_handle(multi, curl);
  struct TRemove {
    CURLM* Multi;
    CURL* Curl;
    ~TRemove() {
      curl_multi_remove_handle(Multi, Curl);
      curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, nullptr);
    }
  } remove{multi, curl};
  bool connected = false, stalled = false, slow = false;
  const auto readLimit = std::chrono::milliseconds(ReadTimeoutMs);
  const auto slowWindow = std::chrono::milliseconds(SlowWindowMs);
  const uint64_t windowMinimum = uint64_t(MinBytesPerSecond) * SlowWindowMs / 1000;
  Clock::time_point windowStart;
  uint64_t windowStartBytes = 0;
  for (;;) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) Fail(curl_multi_strerror(mc));
    if (!running) break;
    const auto now = Clock::now();
    if (!connected) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0) {
        connected = true;
        transfer.LastData = windowStart = now;
        windowStartBytes = transfer.BodyBytes;
      }
    }
    long waitMs = 1000;
    if (connected) {
      const auto silent = now - transfer.LastData;
      if (silent >= readLimit) {
        stalled = true;
        break;
      }
      if (now - windowStart >= slowWindow) {
        if (transfer.BodyBytes - windowStartBytes < windowMinimum) {
          slow = true;
          break;
        }
        windowStart = now;
        windowStartBytes = transfer.BodyBytes;
      }
      waitMs = std::min<long>(waitMs, long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               slowWindow - (now - windowStart))
                                               .count()) +
                                          1);
      waitMs = std::min<long>(
          waitMs,
          long(std::chrono::duration_cast<std::chrono::milliseconds>(readLimit - silent).count()) +
              1);
    }
    curl_multi_poll(multi, nullptr, 0, int(waitMs), nullptr);
  }
  if (transfer.Failure) std::rethrow_exception(transfer.Failure);
  if (slow)
    Fail("Operation too slow: less than " + std::to_string(MinBytesPerSecond) +
         " bytes per second on average over " + std::to_string(SlowWindowMs / 1000) + " seconds");
  if (stalled)
    Fail("Operation timed out: no data received for " + std::to_string(ReadTimeoutMs) +
         " milliseconds");
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  if (transfer.ViaProxy) {
    long connectCode = 0, offered = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 407 || (result == CURLE_OK && transfer.ProxyChallenge)) {
      curl_easy_getinfo(curl, CURLINFO_PROXYAUTH_AVAIL, &offered);
      throw proxy::EProxyAuthentication(
          proxy::ProxyAuthenticationMessage(route, login, (unsigned long)offered));
    }
    // Nothing answered at the proxy's address: the next route is tried.
    if (connectCode == 0 && !connected &&
        (result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_COULDNT_CONNECT ||
         result == CURLE_OPERATION_TIMEDOUT))
      throw TUnreachable{errorBuffer[0] ? std::string(errorBuffer)
                                        : std::string(curl_easy_strerror(result))};
  }
  if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.Declined)) return;
  if (!transfer.CaError.empty()) Fail(transfer.CaError);
  Fail(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result)));
}

String TDMServerOrvand::GetContent(String URL) {
  struct TTextSink : TResponseSink {
    std::string Body;
    void Write(const char* data, size_t size) override { Body.append(data, size); }
  } sink;
  try {
    Execute(URL, sink);
    const unsigned codePage = CodePageOfContentType(FContentType);
    String text;
    if (codePage != CP_UTF8_ID && platform::Env::Default().FromCodePage(sink.Body, codePage, text))
      return text;
    return FromUtf8(sink.Body);
  } catch (const Exception&) {
    return String();
  }
}

std::vector<uint8_t> TDMServerOrvand::GetFiles(String URL) {
  struct TBytesSink : TResponseSink {
    std::vector<uint8_t> Body;
    void Write(const char* data, size_t size) override {
      Body.insert(Body.end(), data, data + size);
    }
  } sink;
  try {
    Execute(URL, sink);
  } catch (const Exception& e) {
    throw Exception(u"Erro: " + e.Message());
  }
  return std::move(sink.Body);
}

TDMServerOrvandScope::TDMServerOrvandScope() : FModule(std::make_unique<TDMServerOrvand>()) {
  DMServerOrvand = FModule.get();
}

TDMServerOrvandScope::~TDMServerOrvandScope() {
  DMServerOrvand = nullptr;
  FModule.reset();
}

unsigned CodePageOfContentType(const std::string& contentType) {
  const std::string lower = LowerAscii(contentType);
  const size_t at = lower.find("charset=");
  if (at == std::string::npos) return CP_UTF8_ID;
  std::string name = lower.substr(at + 8);
  name = name.substr(0, name.find(';'));
  name = TrimAscii(name);
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front())
    name = name.substr(1, name.size() - 2);
  static const struct {
    const char* Name;
    unsigned CodePage;
  } kCharsets[] = {
      {"utf-8", 65001},       {"utf8", 65001},        {"iso-8859-1", 28591},
      {"iso8859-1", 28591},   {"latin1", 28591},      {"l1", 28591},
      {"us-ascii", 20127},    {"ascii", 20127},       {"windows-1252", 1252},
      {"cp1252", 1252},       {"iso-8859-2", 28592},  {"iso-8859-15", 28605},
      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1253", 1253},
      {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
      {"windows-1257", 1257}, {"windows-1258", 1258}, {"ibm850", 850},
      {"cp850", 850},         {"utf-16", 1200},       {"utf-16le", 1200},
      {"utf-16be", 1201},     {"koi8-r", 20866},      {"shift_jis", 932},
      {"gbk", 936},           {"gb2312", 936},        {"big5", 950},
      {"euc-kr", 949},
  };
  for (const auto& c : kCharsets)
    if (name == c.Name) return c.CodePage;
  return CP_UTF8_ID;
}
