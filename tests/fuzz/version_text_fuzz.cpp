// The version server's answer on arbitrary bytes: the input's first line is the Content-Type
// header, the rest the body. The body is decoded as GetContent decodes it and read as a version
// number as GetAtual reads it (points and blanks removed, then a decimal number).
#include <cstdint>
#include <string>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "server/UDMServerOrvand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string contentType = eol == std::string::npos ? std::string() : input.substr(0, eol);
  const std::string body = eol == std::string::npos ? input : input.substr(eol + 1);
  const unsigned codePage = CodePageOfContentType(contentType);
  String text;
  if (codePage == CP_UTF8_ID || !platform::Env::Default().FromCodePage(body, codePage, text))
    text = FromUtf8(body);
  String digits;
  for (char16_t c : text)
    if (c != u'.' && c != u' ') digits += c;
  double tried = 0;
  const bool ok = TryStrToFloat(digits, tried);
  try {
    const double value = StrToFloat(digits);
    if (!ok || !(value == tried || (value != value && tried != tried))) __builtin_trap();
  } catch (const EConvertError&) {
    if (ok) __builtin_trap();  // the two readers must agree
  }
  return 0;
}
