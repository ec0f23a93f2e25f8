#include "platform/RebootDelete.h"

#include "platform/OsError.h"

namespace platform {

int DeleteFileAtReboot(const String& /*path*/) { return kErrorNotSupported; }

}  // namespace platform
