// Format on arbitrary directives and arguments: the input up to its first zero byte is the
// format text (UTF-8), the bytes after it choose six arguments of every kind Format takes. A
// directive that does not fit its argument must raise EConvertError and nothing else.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Text.h"

namespace {

TVarRec ArgOf(const uint8_t* p, size_t n) {
  int64_t raw = 0;
  std::memcpy(&raw, p + 1, std::min<size_t>(n - 1, sizeof raw));
  double d = 0;
  std::memcpy(&d, &raw, sizeof d);
  switch (p[0] % 6) {
    case 0: return TVarRec(int(raw));
    case 1: return TVarRec((long long)raw);
    case 2: return TVarRec((unsigned long long)raw);
    case 3: return TVarRec(d);
    case 4: return TVarRec(FromUtf8(std::string(reinterpret_cast<const char*>(p + 1), n - 1)));
    default: return TVarRec(reinterpret_cast<const void*>(uintptr_t(raw)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t fmtSize = zero ? size_t(zero - data) : size;
  const String fmt = FromUtf8(std::string(reinterpret_cast<const char*>(data), fmtSize));
  // Nine bytes per argument (kind, value); missing bytes count as zero.
  uint8_t argBytes[6 * 9] = {};
  if (zero) std::memcpy(argBytes, zero + 1, std::min(sizeof argBytes, size - fmtSize - 1));
  TVarRec a[6] = {ArgOf(argBytes, 9),      ArgOf(argBytes + 9, 9),  ArgOf(argBytes + 18, 9),
                  ArgOf(argBytes + 27, 9), ArgOf(argBytes + 36, 9), ArgOf(argBytes + 45, 9)};
  try {
    Format(fmt, {a[0], a[1], a[2], a[3], a[4], a[5]});
    Format(fmt, {});
  } catch (const EConvertError&) {
  }
  return 0;
}
