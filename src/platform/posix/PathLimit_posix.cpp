// The length limit of paths on POSIX systems.
#include <climits>

#include "platform/Path.h"

namespace platform {

bool PathTooLong(StringView path) {
  // UTF-8 bytes of the UTF-16 units (a surrogate pair gives 4), counted without converting.
  size_t bytes = 0;
  for (char16_t c : path) {
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
    if (bytes >= PATH_MAX) return true;  // PATH_MAX counts the terminating zero
  }
  return false;
}

}  // namespace platform
