// Windows error codes: GetLastError already answers the system codes the rest of the program
// speaks, so they pass through unchanged.
#include "platform/OsError.h"
#include "platform/win32/Win32.h"

namespace platform {

int OsErrorToSystemCode(int osError) { return osError; }

namespace win32 {

int LastError() {
  const int e = OsErrorToSystemCode(int(::GetLastError()));
  return e == 0 ? 31 /* ERROR_GEN_FAILURE: a failed call that set no code */ : e;
}

}  // namespace win32

}  // namespace platform
