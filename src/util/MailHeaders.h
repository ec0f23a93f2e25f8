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
// One line: FoldHeader folds it.
std::string AddressListHeader(const std::vector<TMailAddress>& addresses);

// Free text for a header value (a subject, a display name): unchanged when it is printable
// ASCII made of words short enough to fold between, otherwise encoded words (RFC 2047) in
// ISO-8859-1 (UTF-8 when a character lies outside it), each at most 65 characters, separated
// by single blanks. One line: FoldHeader folds it.
std::string EncodeHeaderText(StringView text);

// A whole header field, "Name: value" without line ends, folded as RFC 5322 asks: a line
// break is put before a blank wherever the line would pass 78 characters, so that unfolding
// (removing the CRLFs) gives the field back unchanged. A word longer than a line stays whole.
std::string FoldHeader(std::string_view field);

// The Content-Disposition field for a file, folded: `attachment; filename="a.pdf"` for a short
// printable ASCII name, the RFC 2231 form `filename*=utf-8''...` otherwise (split into
// numbered pieces `filename*0*=`, `filename*1*=`, ... when long). Control characters, quotes
// and backslashes of the name become "_".
std::string DispositionField(std::string_view disposition, StringView fileName);

// The media type of a file by its extension (letter case ignored); application/octet-stream
// for names it does not know.
const char* MediaTypeOf(StringView fileName);

}  // namespace util
