// The web requests of the public lookups: one GET on libcurl, answered as text.
#pragma once

#include <string>

#include "core/String.h"

namespace util {

// The user agent the company-data and IBPT requests send.
inline constexpr const char* kLookupUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

struct TLookupRequest {
  std::string URL;                  // complete and already encoded
  const char* UserAgent = nullptr;  // nullptr: no User-Agent header
  long ConnectTimeoutMs = 30000;
  // Longest pause without data, and the longest the exchange may take once connected, however
  // slowly the server sends.
  long ReadTimeoutMs = 30000;
  String ProxyHost, ProxyPort, ProxyUser, ProxyPass;  // no proxy when ProxyHost is empty
};

// GETs the address (TLS per TlsPolicy.h for https) and answers the body decoded with the
// character set the answer declares (UTF-8, UTF-16 in either order, ISO-8859-x, Windows-125x
// and the other common ones; without one, or with one unknown here: UTF-8 when the bytes are
// valid UTF-8, else ISO-8859-1), without a byte-order mark. Redirects are not followed.
// Throws Exception on a transport failure, a time limit passed, an answer whose status is not
// 2xx, or a body longer than 4 MiB.
String LookupGet(const TLookupRequest& request);

// The UTF-8 bytes of `text` with everything but unreserved characters (A-Z a-z 0-9 - . _ ~)
// written as %XX, for a query value or a path segment.
std::string PercentEncode(StringView text);

// Undoes %XX and "+" (a blank) of a form-encoded value; answers the bytes.
std::string PercentDecode(std::string_view text);

}  // namespace util
