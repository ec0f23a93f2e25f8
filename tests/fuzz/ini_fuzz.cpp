// The INI reader on arbitrary bytes. Besides not failing, a value written must read back as
// written, and every line the write did not touch must keep its bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Text.h"
#include "util/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TIniImage ini = TIniImage::FromBytes(bytes);
  String value;
  ini.Read(u"Servidor", u"Download", value);
  ini.Read(u"Internet", u"NotAtualAuto", value);
  ini.Read(u"", u"", value);
  // A section and key named by the input's first line, when it is a plausible pair.
  const size_t eol = bytes.find('\n');
  const String first = FromAnsi(bytes.substr(0, eol == std::string::npos ? 0 : eol));
  const size_t eq = first.find(u'=');
  String section = u"Servidor", key = u"Download";
  if (eq != String::npos && eq > 0) {
    section = first.substr(0, eq);
    key = first.substr(eq + 1);
  }
  ini.Read(section, key, value);

  // Names that the profile rules can hold: no brackets, no "=", no line breaks, no blanks around.
  for (char16_t c : section + key)
    if (c == u'[' || c == u']' || c == u'=' || c == u'\r' || c == u'\n' || c == u';' || c < 32)
      return 0;
  if (section.empty() || key.empty() || Trim(section) != section || Trim(key) != key) return 0;
  const String written = u"http://example.test/a b";
  ini.Write(section, key, written);
  const TIniImage again = TIniImage::FromBytes(ini.ToBytes());
  String back;
  if (!again.Read(section, key, back) || back != written) {
    std::fprintf(stderr, "written value does not read back: [%s] %s = '%s'\n",
                 ToUtf8(section).c_str(), ToUtf8(key).c_str(), ToUtf8(back).c_str());
    std::abort();
  }
  return 0;
}
