// An in-memory image of a Windows profile (INI) file that reads values by the profile rules and
// changes one value while leaving every other byte of the file as it was.
#pragma once

#include <string>
#include <vector>

#include "core/String.h"

class TIniImage {
 public:
  // The longest value a read returns; longer values are cut (the profile reader's buffer).
  static constexpr size_t kMaxValueLength = 2047;

  // Decodes a file's bytes: UTF-16 (little- or big-endian) when it starts with that byte-order
  // mark, the ANSI code page otherwise.
  static TIniImage FromBytes(const std::string& bytes);
  // An empty file that will be written in the ANSI code page.
  TIniImage() = default;

  // The value of `key` in `section` (names compared without regard to case and without the
  // blanks around them, as written in the file and as given here; the first section and the
  // first key of that name win; a line "=x" is the empty key's): the text after the first "=",
  // blanks trimmed, one pair of matching single or double quotes removed, cut to
  // kMaxValueLength. False when missing.
  bool Read(StringView section, StringView key, String& value) const;

  // Replaces the value in place, appends the key at the end of its section, or appends the
  // section with the key at the end of the file. Every other line and line ending is kept. The
  // names are found as Read finds them and written without the blanks around them.
  void Write(StringView section, StringView key, StringView value);

  // Whether the file's encoding holds `text` as it is: always in UTF-16; in the ANSI code page
  // when every character has a byte of its own there (no "?" or near match in its place).
  bool CanHold(StringView text) const;

  // The file's bytes in its encoding (with the same byte-order mark it was read with).
  std::string ToBytes() const;

 private:
  struct TLine {
    String Text;  // without its line ending
    String Eol;   // "\r\n", "\n", "\r" or empty for a last line without one
  };
  enum class TEncoding { Ansi, Utf16Le, Utf16Be };

  String DefaultEol() const;
  static bool SectionName(const String& line, String& name);
  static bool KeyOf(const String& line, String& key, size_t& equals);

  TEncoding FEncoding = TEncoding::Ansi;
  std::vector<TLine> FLines;
};
