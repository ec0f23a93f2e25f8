// The folder write probe, the same on every system: it does what an update does to a folder
// (create a file, put another in its place, delete it), because a folder that lets a new file
// be created may still refuse the replacement or the deletion of one.
#include <memory>

#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/Path.h"

namespace platform {

namespace {

// Creates `path` with a few bytes in it.
int WriteProbeFile(Env& env, const String& path) {
  std::unique_ptr<TFileHandle> file;
  if (int err = env.CreateTempFile(path, file)) return err;
  return file->Write("probe\n", 6);
}

}  // namespace

int Env::CheckFolderWrite(const String& folder) {
  const String base = IncludeTrailingPathDelimiter(folder) + u".quillon-probe";
  const String first = TemporarySibling(base);
  int err = WriteProbeFile(*this, first);
  if (err == 0) {
    const String second = TemporarySibling(base);
    err = WriteProbeFile(*this, second);
    if (err == 0) err = ReplaceFile(second, first);
    (void)DeleteFile(second);  // left only when the replacement failed
  }
  const int removed = DeleteFile(first);
  if (err == 0) err = removed;
  return err;
}

}  // namespace platform
