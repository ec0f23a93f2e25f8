/*
 * Has Windows remove a file at the next restart, answering 0 or an error code.
 */
#include "platform/RebootDelete.h"

#include "platform/win32/Win32.h"

namespace platform {

int DeleteFileAtReboot(const String& path) {
  return ::MoveFileExW(win32::FilePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)
             ? 0
             : win32::LastError();
}

}  // namespace platform
