#include "util/MailHeaders.h"

#include "core/Exception.h"
#include "core/Text.h"

namespace util {

namespace {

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
    if (IsPrintableAscii(a.Name)) {
      out += '"';
      for (char16_t c : a.Name) {
        if (c == u'"' || c == u'\\') out += '\\';
        out += char(c);
      }
      out += '"';
    } else {
      out += EncodeHeaderText(a.Name);
    }
    out += " <" + ToUtf8(a.Address) + ">";
  }
  return out;
}

std::string EncodeHeaderText(StringView text, bool fold) {
  if (IsPrintableAscii(text)) return ToUtf8(text);
  const bool latin1 = FitsLatin1(text);
  const std::string bytes = latin1 ? ToBuiltInCodePage(text, CP_LATIN1) : ToUtf8(text);
  const std::string prefix = latin1 ? "=?iso-8859-1?B?" : "=?utf-8?B?";
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each encoded word carries at most 45 bytes (60 base64 characters); a UTF-8 sequence is
  // never split between two words.
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t n = std::min<size_t>(45, bytes.size() - i);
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
    if (!out.empty()) out += fold ? "\r\n " : " ";
    out += word;
    i += n;
  }
  return out;
}

}  // namespace util
