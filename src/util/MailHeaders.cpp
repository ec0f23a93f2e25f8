#include "util/MailHeaders.h"

#include <algorithm>
#include <cstring>

#include "core/Exception.h"
#include "core/Text.h"

namespace util {

namespace {

constexpr size_t kFoldWidth = 78;
// A printable ASCII word longer than this is sent as encoded words, which can be folded.
constexpr size_t kLongestPlainWord = 64;

bool HasLongWord(StringView text) {
  size_t run = 0;
  for (char16_t c : text) {
    run = c == u' ' ? 0 : run + 1;
    if (run > kLongestPlainWord) return true;
  }
  return false;
}

bool IsPrintableAscii(StringView text) {
  for (char16_t c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool FitsLatin1(StringView text) {
  for (char16_t c : text)
    if (c > 0xFF) return false;
  return true;
}

// Removes the quotes and backslash escapes of a quoted display name.
String Unquote(StringView s) {
  if (s.size() < 2 || s.front() != u'"' || s.back() != u'"') return String(s);
  String out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == u'\\' && i + 2 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

TMailAddress ParseItem(StringView item) {
  TMailAddress result;
  const size_t open = item.rfind(u'<');
  const size_t close = item.rfind(u'>');
  if (open != StringView::npos && close != StringView::npos && close > open) {
    result.Name = Unquote(Trim(item.substr(0, open)));
    result.Address = Trim(item.substr(open + 1, close - open - 1));
  } else {
    // A bare address, possibly followed by a comment: "a@b (Name)".
    String bare;
    int depth = 0;
    for (char16_t c : item) {
      if (c == u'(') ++depth;
      if (depth == 0) bare += c;
      if (c == u')' && depth > 0) --depth;
    }
    result.Address = Trim(bare);
  }
  for (char16_t c : result.Address)
    if (c <= 0x20 || c == 0x7F || c == u'<' || c == u'>')
      throw Exception(u"Endereço de e-mail inválido: " + String(Trim(item)));
  return result;
}

}  // namespace

std::vector<TMailAddress> ParseAddressList(StringView list) {
  std::vector<TMailAddress> result;
  String item;
  bool quoted = false;
  int angle = 0, comment = 0;
  auto flush = [&] {
    if (!Trim(item).empty()) result.push_back(ParseItem(item));
    item.clear();
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const char16_t c = list[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < list.size()) {
        item += c;
        item += list[++i];
        continue;
      }
      if (c == u'"') quoted = false;
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u'<') {
      ++angle;
    } else if (c == u'>' && angle > 0) {
      --angle;
    } else if (c == u'(') {
      ++comment;
    } else if (c == u')' && comment > 0) {
      --comment;
    } else if ((c == u',' || c == u';') && angle == 0 && comment == 0) {
      flush();
      continue;
    }
    item += c;
  }
  flush();
  return result;
}

std::string AddressListHeader(const std::vector<TMailAddress>& addresses) {
  std::string out;
  for (const TMailAddress& a : addresses) {
    if (!out.empty()) out += ", ";
    if (a.Name.empty()) {
      out += ToUtf8(a.Address);
      continue;
    }
    // A quoted name is a word that cannot be folded inside: one with a word too long for a line
    // goes as encoded words, as a name outside printable ASCII does.
    String quoted;
    for (char16_t c : a.Name) {
      if (c == u'"' || c == u'\\') quoted += u'\\';
      quoted += c;
    }
    if (IsPrintableAscii(a.Name) && !HasLongWord(quoted))
      out += '"' + ToUtf8(quoted) + '"';
    else
      out += EncodeHeaderText(a.Name);
    out += " <" + ToUtf8(a.Address) + ">";
  }
  return out;
}

namespace {

// Characters a file name keeps in a header; the others become "_".
String CleanFileName(StringView name) {
  String clean;
  for (char16_t c : name) clean += (c < 0x20 || c == 0x7F || c == u'"' || c == u'\\') ? u'_' : c;
  return clean;
}

}  // namespace

std::string EncodeHeaderText(StringView text) {
  if (IsPrintableAscii(text) && !HasLongWord(text)) return ToUtf8(text);
  const bool latin1 = FitsLatin1(text);
  const std::string bytes = latin1 ? ToBuiltInCodePage(text, CP_LATIN1) : ToUtf8(text);
  const std::string prefix = latin1 ? "=?iso-8859-1?B?" : "=?utf-8?B?";
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // At most 36 bytes (48 base64 characters) per word keeps every word within 65 characters,
  // so that one fits on a line after a field name; a UTF-8 sequence is never split between
  // two words.
  const size_t perWord = 36;
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t n = std::min(perWord, bytes.size() - i);
    if (!latin1)
      while (n > 0 && i + n < bytes.size() && (uint8_t(bytes[i + n]) & 0xC0) == 0x80) --n;
    std::string word = prefix;
    for (size_t j = 0; j < n; j += 3) {
      const uint32_t b0 = uint8_t(bytes[i + j]);
      const uint32_t b1 = j + 1 < n ? uint8_t(bytes[i + j + 1]) : 0;
      const uint32_t b2 = j + 2 < n ? uint8_t(bytes[i + j + 2]) : 0;
      const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
      word += kBase64[(v >> 18) & 63];
      word += kBase64[(v >> 12) & 63];
      word += j + 1 < n ? kBase64[(v >> 6) & 63] : '=';
      word += j + 2 < n ? kBase64[v & 63] : '=';
    }
    word += "?=";
    if (!out.empty()) out += ' ';
    out += word;
    i += n;
  }
  return out;
}

std::string FoldHeader(std::string_view field) {
  const size_t colon = field.find(':');
  // The blank right after "Name:" is no place to fold.
  size_t firstBreak = colon == std::string_view::npos ? 1 : colon + 2;
  std::string out;
  size_t pos = 0;
  while (field.size() - pos > kFoldWidth) {
    size_t at = std::string_view::npos;
    for (size_t i = pos + kFoldWidth; i > pos && i >= firstBreak; --i)
      if (field[i] == ' ' || field[i] == '\t') {
        at = i;
        break;
      }
    if (at == std::string_view::npos) {  // a long word: fold after it
      at = field.find_first_of(" \t", std::max(pos + kFoldWidth + 1, firstBreak));
      if (at == std::string_view::npos) break;
    }
    out.append(field.substr(pos, at - pos));
    out += "\r\n";
    pos = at;  // the continuation line starts with the blank
    firstBreak = pos + 1;
  }
  out.append(field.substr(pos));
  return out;
}

std::string DispositionField(std::string_view disposition, StringView fileName) {
  constexpr size_t kPlainNameLength = 60;
  constexpr size_t kPieceLength = 60;
  const String name = CleanFileName(fileName);
  std::string field = "Content-Disposition: " + std::string(disposition);
  if (IsPrintableAscii(name) && name.size() <= kPlainNameLength)
    return FoldHeader(field + "; filename=\"" + ToUtf8(name) + "\"");
  // RFC 2231: UTF-8, percent-encoded outside the attribute characters.
  static const char* kHex = "0123456789ABCDEF";
  std::vector<std::string> pieces(1);
  for (unsigned char c : ToUtf8(name)) {
    std::string unit;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr("!#$&+-.^_`|~", c)))
      unit = char(c);
    else
      unit = {'%', kHex[c >> 4], kHex[c & 15]};
    // The first piece shares its line with the charset.
    const size_t room = pieces.size() == 1 ? kPieceLength - 10 : kPieceLength;
    if (pieces.back().size() + unit.size() > room) pieces.emplace_back();
    pieces.back() += unit;
  }
  if (pieces.size() == 1) return FoldHeader(field + "; filename*=utf-8''" + pieces[0]);
  for (size_t i = 0; i < pieces.size(); ++i)
    field += "; filename*" + std::to_string(i) + "*=" + (i == 0 ? "utf-8''" : "") + pieces[i];
  return FoldHeader(field);
}

const char* MediaTypeOf(StringView fileName) {
  static const struct {
    const char16_t* Extension;
    const char* Type;
  } kTypes[] = {
      {u"pdf", "application/pdf"},
      {u"xml", "application/xml"},
      {u"zip", "application/zip"},
      {u"gz", "application/gzip"},
      {u"7z", "application/x-7z-compressed"},
      {u"rar", "application/vnd.rar"},
      {u"json", "application/json"},
      {u"rtf", "application/rtf"},
      {u"doc", "application/msword"},
      {u"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {u"xls", "application/vnd.ms-excel"},
      {u"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {u"odt", "application/vnd.oasis.opendocument.text"},
      {u"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {u"txt", "text/plain"},
      {u"log", "text/plain"},
      {u"csv", "text/csv"},
      {u"htm", "text/html"},
      {u"html", "text/html"},
      {u"png", "image/png"},
      {u"jpg", "image/jpeg"},
      {u"jpeg", "image/jpeg"},
      {u"gif", "image/gif"},
      {u"bmp", "image/bmp"},
      {u"tif", "image/tiff"},
      {u"tiff", "image/tiff"},
      {u"svg", "image/svg+xml"},
  };
  const size_t dot = fileName.rfind(u'.');
  const size_t slash = fileName.find_last_of(u"/\\");
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash))
    return "application/octet-stream";
  const String extension = LowerCase(fileName.substr(dot + 1));
  for (const auto& known : kTypes)
    if (extension == known.Extension) return known.Type;
  return "application/octet-stream";
}

}  // namespace util
