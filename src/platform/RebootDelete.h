// Deleting a file the system will not let go of now.
#pragma once

#include "core/String.h"

namespace platform {

// Asks the system to delete the file `path` at its next restart (Windows: MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT, which only an administrator may do). Answers a system error code:
// 0 when the deletion is scheduled; 5 when the user may not schedule one; 50 where the system
// keeps no such list (POSIX, where an open file can always be deleted at once).
int DeleteFileAtReboot(const String& path);

}  // namespace platform
