#include "util/SmtpClient.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "platform/Socket.h"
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
  return EncodeHeaderText(clean);
}

// A Message-ID field unique to this message: 128 random bits and the time, at the sender's
// domain (or "localhost" when the domain is not a plain host name).
std::string MessageIdField(StringView sender) {
  const size_t at = sender.rfind(u'@');
  std::string domain = at == StringView::npos ? std::string() : ToUtf8(sender.substr(at + 1));
  for (char c : domain)
    if (!std::isalnum(uint8_t(c)) && c != '.' && c != '-') domain.clear();
  if (domain.empty()) domain = "localhost";
  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1)
    throw ESmtpError(u"Não foi possível gerar o identificador da mensagem");
  static const char* kHex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : random) id += {kHex[b >> 4], kHex[b & 15]};
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return "Message-ID: <" + std::to_string(now.count()) + "." + id + "@" + domain + ">";
}

// Quoted-printable (RFC 2045) of text bytes: line ends of any kind become CRLF, lines are cut
// with soft breaks so that none passes 76 characters, and blanks before a line end are encoded.
std::string QuotedPrintable(const std::string& bytes) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out, line;
  auto endLine = [&](bool hard) {
    out += line;
    out += hard ? "\r\n" : "=\r\n";
    line.clear();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = uint8_t(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      endLine(true);
      continue;
    }
    const bool lineEndsHere = i + 1 == bytes.size() || bytes[i + 1] == '\r' || bytes[i + 1] == '\n';
    std::string unit;
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEndsHere))
      unit = char(c);
    else
      unit = {'=', kHex[c >> 4], kHex[c & 15]};
    if (line.size() + unit.size() > 75) endLine(false);
    line += unit;
  }
  out += line;
  return out;
}

// Hands a message held in memory to curl's upload.
struct TMemorySource {
  std::string Bytes;
  size_t Sent = 0;
  static size_t Read(char* buffer, size_t size, size_t items, void* arg) {
    auto& source = *static_cast<TMemorySource*>(arg);
    const size_t n = std::min(size * items, source.Bytes.size() - source.Sent);
    std::memcpy(buffer, source.Bytes.data() + source.Sent, n);
    source.Sent += n;
    return n;
  }
};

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

  // Runs the request set on the handle. Throws ESmtpError; after a time-out the connection is
  // closed (see Drop), so no later step waits on the same silent server again.
  void Perform() {
    Error[0] = '\0';
    LastReply.clear();
    const CURLcode code = curl_easy_perform(Curl);
    if (code == CURLE_OK) return;
    if (code == CURLE_OPERATION_TIMEDOUT) Drop();
    std::string text = Error[0] ? Error : curl_easy_strerror(code);
    if (!LastReply.empty() && (LastReply[0] == '4' || LastReply[0] == '5'))
      text += " - " + LastReply;
    throw ESmtpError(FromUtf8(text));
  }

  void Close() {
    if (Curl) curl_easy_cleanup(Curl);  // says QUIT on a connection that is still open
    Curl = nullptr;
  }

  // Closes the connection without QUIT, which a server that let a reply time out would not
  // answer either: the socket is shut down first, so curl's QUIT fails at once and nothing more
  // reaches the server.
  void Drop() {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(Curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
        socket != CURL_SOCKET_BAD)
      platform::ShutdownSocket(uint64_t(socket));
    Close();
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
  if (to.empty() && cc.empty() && bcc.empty())
    throw Exception(u"Nenhum destinatário informado para a mensagem");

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

  // Every header field is folded to lines of at most 78 characters where it has blanks.
  std::vector<std::string> fields;
  fields.push_back("Date: " + RfcDate());
  fields.push_back(FoldHeader("From: " + AddressListHeader({{message.FromName, from[0].Address}})));
  if (!to.empty()) fields.push_back(FoldHeader("To: " + AddressListHeader(to)));
  if (!cc.empty()) fields.push_back(FoldHeader("Cc: " + AddressListHeader(cc)));
  fields.push_back(FoldHeader("Subject: " + EncodeHeaderText(message.Subject)));
  fields.push_back(MessageIdField(from[0].Address));
  fields.push_back(message.HighestPriority ? "X-Priority: 1 (Highest)" : "X-Priority: 3 (Normal)");
  fields.push_back(message.HighestPriority ? "Importance: high" : "Importance: normal");

  F->Open();
  CURL* curl = F->Curl;
  const std::string html = HtmlToLatin1(message.Html);
  // A message of text alone is one text/html part; files make it multipart.
  const bool singlePart =
      !message.Related && message.Attachments.empty() && message.InlineImages.empty();
  TMime mime;
  TMemorySource whole;
  TSlist headers;
  if (singlePart) {
    for (const std::string& field : fields) whole.Bytes += field + "\r\n";
    whole.Bytes +=
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n" +
        QuotedPrintable(html);
  } else {
    mime.Mime = curl_mime_init(curl);
    curl_mimepart* text = curl_mime_addpart(mime.Mime);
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
      const String fileName = platform::ExtractFileName(path);
      curl_slist* partHeaders = nullptr;
      if (inlineImage) {
        curl_mime_type(part, "image/jpg");
        partHeaders =
            curl_slist_append(partHeaders, ("Content-ID: <" + HeaderSafe(fileName) + ">").c_str());
      } else {
        curl_mime_type(part, MediaTypeOf(fileName));
      }
      partHeaders = curl_slist_append(
          partHeaders, DispositionField(inlineImage ? "inline" : "attachment", fileName).c_str());
      curl_mime_headers(part, partHeaders, 1);
    };
    for (const String& path : message.Attachments) addFile(path, false);
    for (const String& path : message.InlineImages) addFile(path, true);
    for (const std::string& field : fields) headers.Add(field);
    // curl writes this type followed by "; boundary=" and its 40-character boundary; the fold
    // at the end keeps that line within 78 characters.
    headers.Add(message.Related ? "Content-Type: multipart/related; type=\"text/html\"\r\n "
                                : "Content-Type: multipart/mixed\r\n ");
  }

  TSlist recipients;
  for (const auto* list : {&to, &cc, &bcc})
    for (const TMailAddress& a : *list) recipients.Add("<" + ToUtf8(a.Address) + ">");
  const std::string sender = "<" + ToUtf8(from[0].Address) + ">";

  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.List);
  if (singlePart) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TMemorySource::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &whole);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(whole.Bytes.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.List);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.Mime);
  }
  struct TReset {  // nothing of this message stays referenced by the handle
    CURL* Curl;
    ~TReset() {
      curl_easy_setopt(Curl, CURLOPT_MIMEPOST, nullptr);
      curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(Curl, CURLOPT_UPLOAD, 0L);
      curl_easy_setopt(Curl, CURLOPT_READFUNCTION, nullptr);
      curl_easy_setopt(Curl, CURLOPT_READDATA, nullptr);
      curl_easy_setopt(Curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
      curl_easy_setopt(Curl, CURLOPT_MAIL_RCPT, nullptr);
      curl_easy_setopt(Curl, CURLOPT_MAIL_FROM, nullptr);
    }
  } reset{curl};
  F->Perform();
}

void TSmtpClient::Disconnect() { F->Close(); }

}  // namespace util
