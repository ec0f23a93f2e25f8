// The 8.3 short name the system gives an existing file or folder, for tests of names that
// resolve to another file.
#pragma once

#include "core/String.h"

namespace testing_support {

// The short form of the last part of the existing `path` (GetShortPathNameW on Windows:
// "ATUALI~1.EXE", or under Wine a hashed "ATUA~32R.EXE"). Empty when the system keeps no short
// names: always on POSIX, and on Windows for a volume without them or a name that is already short.
String ShortName(const String& path);

}  // namespace testing_support
