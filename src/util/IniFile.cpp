/*
 * Turns a profile file's bytes into a list of lines, each with its own ending, and back again.
 * Reading and writing both scan that list with the same two line parsers, so the key that Read
 * finds is the one Write changes. No parsed structure is kept beside the lines, which is why
 * comments, blank lines and mixed line endings come out as they went in. The encoding noted while
 * decoding selects the encoder in ToBytes.
 */
#include "util/IniFile.h"

#include "core/Text.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

String TrimBlanks(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return String(s.substr(b, e - b));
}

String SwapBytes(StringView s) {
  String out(s);
  // A big-endian "A" decoded as little-endian is 0x4100; the swap makes it 0x0041. Swapping twice
  // restores the text, so one function serves both decoding and encoding.
  for (auto& c : out) c = char16_t((c >> 8) | (c << 8));
  return out;
}

}  // namespace

TIniImage TIniImage::FromBytes(const std::string& bytes) {
  TIniImage image;
  String text;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    image.FEncoding = TEncoding::Utf16Le;
    text = FromUtf16LeBytes(std::string_view(bytes).substr(2));
  } else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    image.FEncoding = TEncoding::Utf16Be;
    text = SwapBytes(FromUtf16LeBytes(std::string_view(bytes).substr(2)));
  } else {
    text = FromAnsi(bytes);
  }
  size_t start = 0;
  // "a\r\nb" gives two lines, "a" with "\r\n" and "b" with an empty ending. A final line ending
  // adds no empty line after it, and an empty file gives no lines.
  while (start < text.size()) {
    size_t i = start;
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
    TLine line{text.substr(start, i - start), String()};
    if (i < text.size()) {
      const size_t eolLen =
          (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      line.Eol = text.substr(i, eolLen);
      i += eolLen;
    }
    image.FLines.push_back(std::move(line));
    start = i;
  }
  return image;
}

bool TIniImage::SectionName(const String& line, String& name) {
  const String t = TrimBlanks(line);
  if (t.empty() || t[0] != u'[') return false;
  const size_t close = t.find(u']');
  if (close == String::npos) return false;
  // Text after the first "]" is ignored: "[ A ] x" names section "A".
  name = TrimBlanks(StringView(t).substr(1, close - 1));
  return true;
}

bool TIniImage::KeyOf(const String& line, String& key, size_t& equals) {
  equals = line.find(u'=');
  if (equals == String::npos) return false;
  key = TrimBlanks(StringView(line).substr(0, equals));
  return true;  // "=x" is a key too: the empty one
}

bool TIniImage::Read(StringView sectionName, StringView keyName, String& value) const {
  const String section = TrimBlanks(sectionName), key = TrimBlanks(keyName);
  bool inSection = false, seenSection = false;
  for (const TLine& line : FLines) {
    String name;
    if (SectionName(line.Text, name)) {
      if (seenSection && inSection) return false;  // only the first section of that name
      inSection = SameText(name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    size_t equals;
    // No line is treated as a comment here: ";a=1" is simply a key named ";a".
    if (!inSection || !KeyOf(line.Text, name, equals) || !SameText(name, key)) continue;
    String v = TrimBlanks(StringView(line.Text).substr(equals + 1));
    // The length test keeps a lone quote from counting as both ends of a pair. Blanks inside the
    // quotes survive, since trimming came first.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (v.size() > kMaxValueLength) v.resize(kMaxValueLength);
    value = std::move(v);
    return true;
  }
  return false;
}

String TIniImage::DefaultEol() const {
  for (const TLine& line : FLines)
    if (!line.Eol.empty()) return line.Eol;
  return u"\r\n";
}

void TIniImage::Write(StringView sectionName, StringView keyName, StringView value) {
  const String section = TrimBlanks(sectionName), key = TrimBlanks(keyName);
  const String eol = DefaultEol();
  // Locate the first section of that name and the lines it spans.
  size_t sectionLine = FLines.size(), sectionEnd = FLines.size();
  // An index equal to FLines.size() means "not found" for sectionLine and "runs to the end of the
  // file" for sectionEnd. Any later header ends the section, even one repeating its name.
  for (size_t i = 0; i < FLines.size(); ++i) {
    String name;
    if (!SectionName(FLines[i].Text, name)) continue;
    if (sectionLine == FLines.size()) {
      if (SameText(name, section)) sectionLine = i;
    } else {
      sectionEnd = i;
      break;
    }
  }
  const String entry = key + u"=" + String(value);
  if (sectionLine == FLines.size()) {
    // Without an ending on the old last line, the new header would be joined to it, as in
    // "a=1[S]", and no longer be read as a section.
    if (!FLines.empty() && FLines.back().Eol.empty()) FLines.back().Eol = eol;
    FLines.push_back({u"[" + section + u"]", eol});
    FLines.push_back({entry, eol});
    return;
  }
  // A new key goes after the section's last non-blank line, so the blank lines before the next
  // header stay there. With "[A]", "x=1", "", "[B]" it is inserted at index 2.
  size_t lastContent = sectionLine;
  for (size_t i = sectionLine + 1; i < sectionEnd; ++i) {
    String name;
    size_t equals;
    if (KeyOf(FLines[i].Text, name, equals) && SameText(name, key)) {
      // Keep the key as written, the "=" and the blanks after it; replace only the value.
      size_t valueStart = equals + 1;
      while (valueStart < FLines[i].Text.size() && IsBlank(FLines[i].Text[valueStart]))
        ++valueStart;
      // "key = old" becomes "key = new"; quotes around the old value and anything after it are
      // replaced too.
      FLines[i].Text = FLines[i].Text.substr(0, valueStart) + String(value);
      return;
    }
    if (!TrimBlanks(FLines[i].Text).empty()) lastContent = i;
  }
  if (FLines[lastContent].Eol.empty()) FLines[lastContent].Eol = eol;
  FLines.insert(FLines.begin() + std::ptrdiff_t(lastContent + 1), TLine{entry, eol});
}

bool TIniImage::CanHold(StringView text) const {
  // A character the code page lacks comes back changed from the round trip, so the comparison
  // fails.
  return FEncoding != TEncoding::Ansi || FromAnsi(ToAnsi(text)) == text;
}

std::string TIniImage::ToBytes() const {
  String text;
  for (const TLine& line : FLines) text += line.Text + line.Eol;
  switch (FEncoding) {
    case TEncoding::Utf16Le: return "\xFF\xFE" + ToUtf16LeBytes(text);
    case TEncoding::Utf16Be: return "\xFE\xFF" + ToUtf16LeBytes(SwapBytes(text));
    default: return ToAnsi(text);
  }
}
