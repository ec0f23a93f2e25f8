// TDMServerOrvand: the server data module. Performs synchronous web GET requests for TUtil:
// GetContent answers the body as text, GetFiles as bytes, Execute streams it to a sink.
//
// One instance serves one request: the TUtil operation that talks to a server creates it,
// stores it in the global DMServerOrvand, uses it and frees it (TDMServerOrvandScope does all
// three). Used from one thread only.
//
// Every request: GET, headers Accept and Accept-Charset as below, redirects followed (at most
// MaxRedirects), only http and https, never from https to http; TLS certificate chain and host
// name verified against the system's trusted roots plus the PEM file CertificadosCA; at most
// ConnectTimeoutMs to connect (name lookup and TLS handshake included), at most ReadTimeoutMs
// without any data once connected, and no slower than MinBytesPerSecond over SlowWindowMs. A
// transport failure throws Exception "REST request failed: %s" with the underlying message.
//
// Proxies (ProxyRoutes.h): each hop tries the routes of its address in order, the next one
// when a proxy cannot be reached (no name, no connection); through a proxy an https address
// is tunnelled (CONNECT) with the same certificate checks. The login is ProxyLogin.h's; a 407
// that no login satisfies throws proxy::EProxyAuthentication.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/String.h"
#include "server/ProxyRoutes.h"

// Receives the body of the final answer of a request (redirect answers are not delivered).
class TResponseSink {
 public:
  virtual ~TResponseSink() = default;
  // Each header of the final answer (name as sent, value without surrounding blanks), before
  // Accept.
  virtual void Header(const std::string& name, const std::string& value) {
    (void)name;
    (void)value;
  }
  // Called once, when the headers of the final answer have arrived, before any Write.
  // Answering false ends the request there without reading the body; that is not a failure.
  virtual bool Accept(int status, const std::string& contentType) {
    (void)status;
    (void)contentType;
    return true;
  }
  // One piece of the body. An exception thrown here stops the request and leaves Execute.
  virtual void Write(const char* data, size_t size) = 0;
};

class TDMServerOrvand {
 public:
  // Module settings, shared by every instance; tests shorten the time-outs.
  static inline unsigned ConnectTimeoutMs = 30000;
  static inline unsigned ReadTimeoutMs = 30000;
  static inline unsigned MaxRedirects = 10;
  // A body still arriving slower than MinBytesPerSecond on average over a window of
  // SlowWindowMs (counted from the connection, window after window) is abandoned as a failure:
  // a server that trickles cannot hold the updater for hours.
  static inline unsigned MinBytesPerSecond = 1024;
  static inline unsigned SlowWindowMs = 30000;

  static constexpr const char* Accept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
  static constexpr const char* AcceptCharset = "UTF-8, *;q=0.8";

  TDMServerOrvand();
  ~TDMServerOrvand();
  TDMServerOrvand(const TDMServerOrvand&) = delete;
  TDMServerOrvand& operator=(const TDMServerOrvand&) = delete;

  // A PEM file of extra trusted root certificates, added to the system's; empty = none.
  // A file that cannot be read makes every https request fail.
  String CertificadosCA;
  // Further request headers ("Range: bytes=100-"), sent with every request of this instance.
  std::vector<std::string> RequestHeaders;
  // The proxy settings of the updater's INI; the system's are read at each request.
  proxy::TProxyConfig Proxy;

  // The body of the answer to a GET of URL, decoded with the character set the answer declares
  // (UTF-8 when it declares none or one this system does not know), whatever the status; the
  // empty text when the request fails.
  String GetContent(String URL);
  // The body of the answer to a GET of URL, byte for byte, whatever the status. Throws
  // Exception "Erro: " + the failure's message when the request fails.
  std::vector<uint8_t> GetFiles(String URL);

  // GETs URL and hands the final answer to `sink`; answers its status. Trailing slashes of URL
  // are removed. Throws Exception "REST request failed: %s" on a transport failure, and passes
  // on what the sink throws.
  int Execute(const String& URL, TResponseSink& sink);

  // What the last Execute saw: the address finally requested and the answer's content type.
  const String& EffectiveURL() const { return FEffectiveURL; }
  const std::string& ContentType() const { return FContentType; }
  // The way the last request went (proxy::TRoute::Describe()), followed by the proxies passed
  // over because they could not be reached ("; inalcançável: <proxy>: <reason>"); empty
  // before any request.
  const String& RouteUsed() const { return FRouteUsed; }

 private:
  struct TTransfer;
  struct TUnreachable;
  void ExecuteHop(const std::string& url, TTransfer& transfer);
  void ExecuteRoute(const std::string& url, TTransfer& transfer, const proxy::TRoute& route);

  void* FCurl = nullptr;   // CURL*
  void* FMulti = nullptr;  // CURLM*: keeps the connections between redirect hops
  String FEffectiveURL;
  std::string FContentType;
  String FRouteUsed;
  std::vector<std::string> FUnreachable;  // proxies that could not be reached by this instance
  String FPassedOver;                     // those proxies, for RouteUsed
  std::unique_ptr<proxy::TProxyResolver> FResolver;  // made at the first request
};

// The instance in use by the running TUtil operation, or nullptr.
extern TDMServerOrvand* DMServerOrvand;

// Creates a module, stores it in DMServerOrvand, and frees it and resets DMServerOrvand when it
// goes out of scope, on every path.
class TDMServerOrvandScope {
 public:
  TDMServerOrvandScope();
  ~TDMServerOrvandScope();
  TDMServerOrvandScope(const TDMServerOrvandScope&) = delete;
  TDMServerOrvandScope& operator=(const TDMServerOrvandScope&) = delete;
  TDMServerOrvand& operator*() const { return *FModule; }
  TDMServerOrvand* operator->() const { return FModule.get(); }

 private:
  std::unique_ptr<TDMServerOrvand> FModule;
};

// The character set named in a Content-Type value ("text/html; charset=ISO-8859-1"), as a
// Windows code page number; 65001 (UTF-8) when none is named or the name is unknown.
unsigned CodePageOfContentType(const std::string& contentType);
