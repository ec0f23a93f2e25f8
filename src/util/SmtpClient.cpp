#include "util/SmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "util/MailHeaders.h"
#include "util/TlsPolicy.h"

namespace util {

namespace {

std::atomic<long> gTimeLimitCap{0};

long Capped(long ms) {
  const long cap = gTimeLimitCap.load();
  if (cap <= 0) return ms;
  return ms <= 0 ? cap : std::min(ms, cap);
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name or address literal that cannot change the shape of the URL it is put into.
bool IsPlainHost(StringView host) {
  if (host.empty()) return false;
  const bool bracketed = host.front() == u'[' && host.back() == u']';
  for (char16_t c : host) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::strchr("/?#@\\%\"<>", char(c))) return false;
    if (c == u':' && !bracketed) return false;
  }
  return true;
}

struct TSlist {
  curl_slist* List = nullptr;
  ~TSlist() { curl_slist_free_all(List); }
  void Add(const std::string& line) { List = curl_slist_append(List, line.c_str()); }
};

struct TMime {
  curl_mime* Mime = nullptr;
  ~TMime() { curl_mime_free(Mime); }
};

// The HTML text in ISO-8859-1; characters outside it become numeric character references, so
// nothing of the text is lost.
std::string HtmlToLatin1(StringView html) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    uint32_t c = html[i];
    if (c <= 0xFF) {
      out += char(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < html.size() && html[i + 1] >= 0xDC00 &&
        html[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (html[++i] - 0xDC00);
    out += "&#" + std::to_string(c) + ";";
  }
  return out;
}

// The current time for the Date header, in UTC: "Tue, 15 Dec 2026 11:18:26 +0000".
std::string RfcDate() {
  using namespace std::chrono;
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %d %02d:%02d:%02d +0000",
                kDays[weekday{day}.c_encoding()], unsigned(date.day()),
                kMonths[unsigned(date.month()) - 1], int(date.year()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return buf;
}

// Characters of a file name that may stand in a header line.
std::string HeaderSafe(StringView text) {
  String clean;
  for (char16_t c : text) clean += (c < 0x20 || c == 0x7F || c == u'"') ? u'_' : c;
  return EncodeHeaderText(clean, false);
}

// A file read in pieces while curl encodes it.
struct TFileSource {
  std::unique_ptr<platform::TFileHandle> File;
  static size_t Read(char* buffer, size_t size, size_t items, void* arg) {
    size_t got = 0;
    if (static_cast<TFileSource*>(arg)->File->Read(buffer, size * items, got) != 0)
      return CURL_READFUNC_ABORT;
    return got;
  }
  static int Seek(void* arg, curl_off_t offset, int origin) {
    const platform::TSeekOrigin from = origin == SEEK_SET   ? platform::TSeekOrigin::Begin
                                       : origin == SEEK_CUR ? platform::TSeekOrigin::Current
                                                            : platform::TSeekOrigin::End;
    int64_t position = 0;
    return static_cast<TFileSource*>(arg)->File->Seek(offset, from, position) == 0
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_FAIL;
  }
};

}  // namespace

void SetSmtpTimeLimitCap(long milliseconds) { gTimeLimitCap = milliseconds; }

struct TSmtpClient::TState {
  TSmtpSettings Settings;
  TTlsPolicy Tls;
  CURL* Curl = nullptr;
  char Error[CURL_ERROR_SIZE] = {};
  std::string LastReply;  // the server's last reply line

  ~TState() {
    if (Curl) curl_easy_cleanup(Curl);
  }

  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* arg) {
    // Only the server's replies are kept; what the client sends (the login) is never looked at.
    if (type != CURLINFO_HEADER_IN) return 0;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<TState*>(arg)->LastReply = line;
    return 0;
  }
  static size_t Discard(char*, size_t size, size_t items, void*) { return size * items; }

  void Open() {
    if (Curl) return;
    GlobalInit();
    if (!IsPlainHost(Settings.Host))
      throw ESmtpError(u"Servidor SMTP inválido: \"" + Settings.Host + u"\"");
    if (Settings.Port < 1 || Settings.Port > 65535)
      throw ESmtpError(u"Porta SMTP inválida: " + IntToStr(Settings.Port));
    Curl = curl_easy_init();
    if (!Curl) throw ESmtpError(u"Não foi possível iniciar a sessão SMTP");
    const std::string url = std::string(Settings.ImplicitTls ? "smtps://" : "smtp://") +
                            ToUtf8(Settings.Host) + ":" + std::to_string(Settings.Port);
    curl_easy_setopt(Curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, Error);
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(Curl, CURLOPT_DEBUGFUNCTION, &TState::OnDebug);
    curl_easy_setopt(Curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &TState::Discard);
    if (const long connect = Capped(Settings.ConnectTimeoutMs); connect > 0)
      curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, connect);
    if (const long read = Capped(Settings.ReadTimeoutMs); read > 0) {
      const long seconds = (read + 999) / 1000;
      curl_easy_setopt(Curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
      curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (Settings.ImplicitTls) Tls.Apply(Curl);
    if (Settings.Login) {
      curl_easy_setopt(Curl, CURLOPT_USERNAME, ToUtf8(Settings.User).c_str());
      curl_easy_setopt(Curl, CURLOPT_PASSWORD, ToUtf8(Settings.Password).c_str());
    }
  }

  void Perform() {
    Error[0] = '\0';
    LastReply.clear();
    const CURLcode code = curl_easy_perform(Curl);
    if (code == CURLE_OK) return;
    std::string text = Error[0] ? Error : curl_easy_strerror(code);
    if (!LastReply.empty() && (LastReply[0] == '4' || LastReply[0] == '5'))
      text += " - " + LastReply;
    throw ESmtpError(FromUtf8(text));
  }

  void Close() {
    if (Curl) curl_easy_cleanup(Curl);  // says QUIT on a connection that is still open
    Curl = nullptr;
  }
};

TSmtpClient::TSmtpClient(TSmtpSettings settings) : F(std::make_unique<TState>()) {
  F->Settings = std::move(settings);
}

TSmtpClient::~TSmtpClient() = default;

void TSmtpClient::Connect() {
  F->Open();
  // A command that needs no message: curl connects, greets, logs in, and keeps the connection.
  curl_easy_setopt(F->Curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  try {
    F->Perform();
  } catch (...) {
    F->Close();
    throw;
  }
  curl_easy_setopt(F->Curl, CURLOPT_CUSTOMREQUEST, nullptr);
}

bool TSmtpClient::Connected() const {
  if (!F->Curl) return false;
  curl_socket_t socket = CURL_SOCKET_BAD;
  return curl_easy_getinfo(F->Curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
         socket != CURL_SOCKET_BAD;
}

void TSmtpClient::Send(const TMailMessage& message) {
  // Everything that can fail before the first byte is sent is checked first.
  const std::vector<TMailAddress> from = ParseAddressList(message.FromAddress);
  if (from.size() != 1) throw Exception(u"Remetente inválido: " + message.FromAddress);
  const std::vector<TMailAddress> to = ParseAddressList(message.To);
  const std::vector<TMailAddress> cc = ParseAddressList(message.Cc);
  const std::vector<TMailAddress> bcc = ParseAddressList(message.Bcc);

  platform::Env& env = platform::Env::Default();
  std::vector<std::unique_ptr<TFileSource>> sources;
  auto openFile = [&](const String& path) -> TFileSource& {
    auto source = std::make_unique<TFileSource>();
    if (int err = env.OpenFile(path, platform::TAccess::Read, platform::TShare::DenyWrite,
                               platform::TCreate::OpenExisting, source->File))
      throw Exception(u"Não foi possível abrir o arquivo \"" + path + u"\" (erro " + IntToStr(err) +
                      u")");
    sources.push_back(std::move(source));
    return *sources.back();
  };

  F->Open();
  CURL* curl = F->Curl;
  TMime mime;
  mime.Mime = curl_mime_init(curl);

  curl_mimepart* text = curl_mime_addpart(mime.Mime);
  const std::string html = HtmlToLatin1(message.Html);
  curl_mime_data(text, html.data(), html.size());
  curl_mime_type(text, "text/html; charset=iso-8859-1");
  curl_mime_encoder(text, "quoted-printable");

  auto addFile = [&](const String& path, bool inlineImage) {
    TFileSource& source = openFile(path);
    int64_t size = 0;
    if (source.File->Size(size) != 0) size = -1;
    curl_mimepart* part = curl_mime_addpart(mime.Mime);
    curl_mime_data_cb(part, curl_off_t(size), &TFileSource::Read, &TFileSource::Seek, nullptr,
                      &source);
    curl_mime_encoder(part, "base64");
    const std::string name = HeaderSafe(platform::ExtractFileName(path));
    if (!inlineImage) {
      curl_mime_filename(part, name.c_str());
      return;
    }
    curl_mime_type(part, "image/jpg");
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-ID: <" + name + ">").c_str());
    headers = curl_slist_append(headers,
                                ("Content-Disposition: inline; filename=\"" + name + "\"").c_str());
    curl_mime_headers(part, headers, 1);
  };
  for (const String& path : message.Attachments) addFile(path, false);
  for (const String& path : message.InlineImages) addFile(path, true);

  TSlist headers;
  headers.Add("Date: " + RfcDate());
  headers.Add("From: " + AddressListHeader({{message.FromName, from[0].Address}}));
  if (!to.empty()) headers.Add("To: " + AddressListHeader(to));
  if (!cc.empty()) headers.Add("Cc: " + AddressListHeader(cc));
  headers.Add("Subject: " + EncodeHeaderText(message.Subject));
  headers.Add(message.HighestPriority ? "X-Priority: 1 (Highest)" : "X-Priority: 3 (Normal)");
  headers.Add(message.HighestPriority ? "Importance: high" : "Importance: normal");
  if (message.Related) headers.Add("Content-Type: multipart/related");

  TSlist recipients;
  for (const auto* list : {&to, &cc, &bcc})
    for (const TMailAddress& a : *list) recipients.Add("<" + ToUtf8(a.Address) + ">");
  const std::string sender = "<" + ToUtf8(from[0].Address) + ">";

  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.List);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.List);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.Mime);
  struct TReset {  // nothing of this message stays referenced by the handle
    CURL* Curl;
    ~TReset() {
      curl_easy_setopt(Curl, CURLOPT_MIMEPOST, nullptr);
      curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(Curl, CURLOPT_MAIL_RCPT, nullptr);
      curl_easy_setopt(Curl, CURLOPT_MAIL_FROM, nullptr);
    }
  } reset{curl};
  F->Perform();
}

void TSmtpClient::Disconnect() { F->Close(); }

}  // namespace util
