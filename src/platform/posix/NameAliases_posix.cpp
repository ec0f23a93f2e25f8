// POSIX resolves no name to a device and keeps one name per file: nothing is an alias here.
#include "platform/NameAliases.h"

namespace platform {

bool IsDeviceName(StringView) { return false; }

bool IsShortNameAlias(const String&) { return false; }

}  // namespace platform
