// One SMTP session on libcurl: connect (plain, or TLS from the first byte), greet with EHLO,
// log in, send messages built with curl's MIME API, quit. The password goes to the server's
// login exchange only; it is never logged, shown or put into an error text.
#pragma once

#include <memory>
#include <vector>

#include "core/Exception.h"
#include "core/String.h"

namespace util {

struct TMailMessage {
  String FromName, FromAddress;
  String To, Cc, Bcc;  // address lists in header form (see MailHeaders.h)
  String Subject;
  bool HighestPriority = false;
  // multipart/related (the parts refer to each other by Content-ID) instead of multipart/mixed.
  bool Related = false;
  String Html;                       // the first part: text/html in ISO-8859-1
  std::vector<String> Attachments;   // files, after the text, as named
  std::vector<String> InlineImages;  // files, last: image/jpg with "Content-ID: <file name>"
};

struct TSmtpSettings {
  String Host;
  int Port = 25;
  bool ImplicitTls = false;  // TLS 1.2+ from the first byte, server verified (TlsPolicy.h)
  bool Login = false;
  String User, Password;
  long ConnectTimeoutMs = 0;  // 0: the system's default
  long ReadTimeoutMs = 0;     // longest wait for a server reply; 0: no limit
};

// Caps every time limit of the sessions opened afterwards; 0 (the default) = no cap. Tests use
// it to reach a time limit quickly.
void SetSmtpTimeLimitCap(long milliseconds);

// A failure of the SMTP, TLS or socket layer; the text is curl's, with the server's last reply
// when the server refused.
class ESmtpError : public Exception {
 public:
  using Exception::Exception;
};

class TSmtpClient {
 public:
  explicit TSmtpClient(TSmtpSettings settings);
  ~TSmtpClient();  // disconnects
  TSmtpClient(const TSmtpClient&) = delete;
  TSmtpClient& operator=(const TSmtpClient&) = delete;

  // Opens the connection, greets and, with Login, logs in. Throws ESmtpError.
  void Connect();
  bool Connected() const;
  // Sends one message on the open connection (opening one when there is none).
  // Throws ESmtpError, or Exception when an attached file cannot be opened or an address is
  // malformed; nothing is sent then. Connect and Send close the connection without QUIT when a
  // reply times out, so that no further wait follows.
  void Send(const TMailMessage& message);
  // Quits and closes the connection; harmless when none is open.
  void Disconnect();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace util
