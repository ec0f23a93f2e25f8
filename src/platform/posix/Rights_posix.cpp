// Rights and elevation on POSIX: the effective user's permissions, root as the elevated user,
// and no way to start a program with other rights (there is no consent prompt to ask).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Text.h"
#include "platform/Env.h"
#include "platform/OsError.h"
#include "platform/Path.h"

namespace platform {

namespace {

int Errno() { return OsErrorToSystemCode(errno); }

}  // namespace

int Env::CheckReplaceAccess(const String& path) {
  const std::string file = ToUtf8(path);
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return Errno();
  // A link is replaced, not written through: only its folder matters. The write bits of the
  // user's own file are its read-only attribute, not a question of rights.
  const uid_t me = ::geteuid();
  if (!S_ISLNK(st.st_mode) && st.st_uid != me &&
      ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
    return Errno();
  // Replacing and deleting are changes of the folder.
  String folderPath = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
  if (folderPath.empty()) folderPath = u"/";
  const std::string folder = ToUtf8(folderPath);
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return Errno();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Errno();
  // In a folder with the sticky bit only the owner of the file or of the folder may remove it.
  if ((dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir.st_uid != me)
    return kErrorAccessDenied;
  return 0;
}

bool Env::IsElevated() { return ::geteuid() == 0; }

int Env::RunElevated(const String& /*program*/, const String& /*parameters*/,
                     uint32_t& /*exitCode*/) {
  return kErrorNotSupported;
}

String Env::UserStateFolder() {
  const String state = EnvironmentVariable(u"XDG_STATE_HOME");
  // The base directory specification ignores a relative value.
  if (!state.empty() && state[0] == u'/') return IncludeTrailingPathDelimiter(state);
  return IncludeTrailingPathDelimiter(HomeFolder()) + u".local/state/";
}

}  // namespace platform
