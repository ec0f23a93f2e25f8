/*
 * Forces the cached data of all files in a directory tree out to disk, walking it recursively. A
 * file that cannot be opened or flushed does not stop the walk: the remaining entries are still
 * handled, and the caller gets the first error met, or 0. A folder that cannot be listed is given
 * up at once with its error.
 */
#include "platform/SyncFiles.h"

#include <vector>

#include "platform/Env.h"
#include "platform/Path.h"
#include "platform/win32/Win32.h"

namespace platform {

namespace {

// Flushes every file below `folder` (with its trailing separator); answers the first error.
int FlushBelow(const String& folder) {
  std::vector<TDirEntry> entries;
  if (int err = Env::Default().ListDirectory(folder, entries)) return err;
  int first = 0;
  for (const TDirEntry& e : entries) {
    const String path = folder + e.Name;
    int err = 0;
    if (e.IsDirectory) {
      err = FlushBelow(path + PathDelim);
    } else {
      // FlushFileBuffers needs a handle with write access, although nothing is written here.
      HANDLE h = ::CreateFileW(win32::FilePath(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        err = win32::LastError();
      } else {
        if (!::FlushFileBuffers(h)) err = win32::LastError();
        ::CloseHandle(h);
      }
    }
    if (err && !first) first = err;
  }
  return first;
}

}  // namespace

int SyncFilesBelow(const String& folder) {
  return FlushBelow(IncludeTrailingPathDelimiter(folder));
}

}  // namespace platform
