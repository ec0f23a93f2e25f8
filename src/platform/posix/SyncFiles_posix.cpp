#include "platform/SyncFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/Text.h"
#include "platform/OsError.h"
#include "platform/Path.h"

namespace platform {

int SyncFilesBelow(const String& folder) {
  const int fd = ::open(ToUtf8(ExcludeTrailingPathDelimiter(folder)).c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsErrorToSystemCode(errno);
  // One call for the whole file system: far cheaper than an fsync per file, and it also makes
  // the new names durable.
  const int err = ::syncfs(fd) == 0 ? 0 : OsErrorToSystemCode(errno);
  ::close(fd);
  return err;
}

}  // namespace platform
