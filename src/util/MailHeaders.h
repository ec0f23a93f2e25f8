// Header texts of an e-mail message: address lists in the usual header form and the encoding
// of text that is not plain printable ASCII (RFC 2047 encoded words).
#pragma once

#include <string>
#include <vector>

#include "core/String.h"

namespace util {

struct TMailAddress {
  String Name;     // display name, unquoted; may be empty
  String Address;  // local@domain
};

// Splits "Name <a@b>, \"Silva, J.\" <c@d>; e@f" at the commas (and semicolons) that stand
// outside quotes, angle brackets and comments. Empty items are dropped.
// Throws Exception when an address holds a control character, a blank or an angle bracket, so
// that no text can leave its header line or its SMTP command.
std::vector<TMailAddress> ParseAddressList(StringView list);

// The header value for a list of addresses: `"Name" <a@b>, c@d`, names encoded when needed.
std::string AddressListHeader(const std::vector<TMailAddress>& addresses);

// Free text for a header value (a subject, a display name): unchanged when it is printable
// ASCII, otherwise encoded words in ISO-8859-1 (UTF-8 when a character lies outside it),
// folded so that no line grows past 76 characters (unless `fold` is false: a parameter value).
std::string EncodeHeaderText(StringView text, bool fold = true);

}  // namespace util
