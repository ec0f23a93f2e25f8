#include "platform/FileUtil.h"

#include <atomic>

#include "platform/Env.h"
#include "platform/OsError.h"
#include "platform/Path.h"

namespace platform {

int ReadWholeFile(const String& path, std::string& bytes, size_t limit) {
  std::unique_ptr<TFileHandle> file;
  if (int err = Env::Default().OpenFile(path, TAccess::Read, TShare::DenyWrite,
                                        TCreate::OpenExisting, file))
    return err;
  int64_t size = 0;
  if (int err = file->Size(size)) return err;
  if (uint64_t(size) > limit) return kErrorFileTooLarge;
  bytes.clear();
  char buffer[64 * 1024];
  size_t got = 0;
  do {
    if (int err = file->Read(buffer, sizeof buffer, got)) return err;
    if (bytes.size() + got > limit) return kErrorFileTooLarge;  // grew while being read
    bytes.append(buffer, got);
  } while (got == sizeof buffer);
  return 0;
}

String TemporarySibling(const String& path) {
  static std::atomic<unsigned> counter{0};
  Env& env = Env::Default();
  const String base = ExtractFilePath(path) + u"~" + ExtractFileName(path);
  for (;;) {
    const String candidate =
        base + u"." + IntToStr(int64_t(env.TickCountMs() % 100000)) + IntToStr(counter++) + u".tmp";
    if (!env.FileExists(candidate) && !env.DirectoryExists(candidate)) return candidate;
  }
}

int WriteFileAtomically(const String& link, const std::string& bytes) {
  Env& env = Env::Default();
  // A link is written through: its target gets the new bytes and the link stays a link.
  String path = link;
  if (env.IsSymbolicLink(link)) {
    String resolved;
    if (int err = env.RealPath(link, resolved)) return err;
    path = resolved;
  }
  uint32_t attributes = 0;
  const bool exists = env.FileExists(path);
  if (exists) {
    if (env.GetAttributes(path, attributes) == 0 && (attributes & faReadOnly))
      return kErrorAccessDenied;
    // Another program holding the file without write sharing keeps it, as on Windows.
    std::unique_ptr<TFileHandle> probe;
    if (int err =
            env.OpenFile(path, TAccess::ReadWrite, TShare::DenyNone, TCreate::OpenExisting, probe))
      return err;
  } else if (env.DirectoryExists(path)) {
    return kErrorAccessDenied;
  }
  const String temp = TemporarySibling(path);
  int err;
  {
    std::unique_ptr<TFileHandle> file;
    err = env.OpenFile(temp, TAccess::Write, TShare::Exclusive, TCreate::CreateNew, file);
    if (err) return err;
    err = file->Write(bytes.data(), bytes.size());
    if (!err) err = file->Flush();
  }
  // The new file keeps the old one's access (mode, owner and group; attributes and security on
  // Windows) before it takes the old one's place.
  if (!err && exists) err = env.CopyFileAccess(path, temp);
  if (!err) err = env.RenameFile(temp, path, true);
  if (err) env.DeleteFile(temp);
  return err;
}

int ForceFolders(const String& base, const String& relativeFolder) {
  Env& env = Env::Default();
  if (!env.DirectoryExists(base))
    if (int err = env.CreateDirectory(ExcludeTrailingPathDelimiter(base));
        err && err != kErrorAlreadyExists)
      return err;
  String path = base;
  for (size_t i = 0; i < relativeFolder.size(); ++i) {
    path += relativeFolder[i];
    if (relativeFolder[i] != PathDelim) continue;
    if (env.DirectoryExists(path)) continue;
    if (int err = env.CreateDirectory(path); err && err != kErrorAlreadyExists) return err;
  }
  return 0;
}

}  // namespace platform
