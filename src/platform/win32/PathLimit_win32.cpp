// The length limit of paths on Windows.
#include "platform/Path.h"

namespace platform {

bool PathTooLong(StringView path) {
  // The long-path form allows 32,767 units in all, its own "\\?\" prefix included; shorter
  // paths that do not carry it get it added when they need it.
  constexpr size_t kMaxUnits = 32767;
  constexpr StringView kLongPrefix = u"\\\\?\\";
  const bool prefixed = path.substr(0, kLongPrefix.size()) == kLongPrefix;
  return path.size() + (prefixed ? 0 : kLongPrefix.size()) > kMaxUnits;
}

}  // namespace platform
