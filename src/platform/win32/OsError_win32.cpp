#include "platform/OsError.h"

namespace platform {

// GetLastError codes are the system codes the rest of the program speaks already.
int OsErrorToSystemCode(int osError) { return osError; }

}  // namespace platform
