// Whole-file helpers on top of the platform interface.
#pragma once

#include <cstdint>
#include <string>

#include "core/String.h"

namespace platform {

// Reads the whole file; answers a system error code (0 = success). A file larger than
// `limit` bytes is not read and answers kErrorFileTooLarge (223).
int ReadWholeFile(const String& path, std::string& bytes, size_t limit = SIZE_MAX);

// Replaces the file at `path` with `bytes` so that it is always either the old or the new
// whole file: the bytes go to a temporary file in the same folder, are flushed to disk, and
// the temporary file is renamed over the target. A read-only or locked target, a missing
// folder or a full disk answer their error code and leave the old file as it was; the
// temporary file is removed on every failure. The new file keeps the old one's access (mode,
// owner and group on POSIX), and a symbolic link at `path` is written through: its target is
// replaced the same way and the link stays.
int WriteFileAtomically(const String& path, const std::string& bytes);

// Creates `base` (with its trailing separator) and every missing folder of `relativeFolder`
// (empty, or ending with a separator) below it. Answers a system error code.
int ForceFolders(const String& base, const String& relativeFolder);

// A name for a temporary file in the folder of `path` that does not exist yet.
String TemporarySibling(const String& path);

}  // namespace platform
