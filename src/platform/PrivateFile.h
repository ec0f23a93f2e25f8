// A file only this process can reach: what is read back from it is what was written to it,
// whatever other programs of the same user do meanwhile.
#pragma once

#include <memory>

#include "core/String.h"
#include "platform/Env.h"

namespace platform {

// Creates an empty file on the volume of `folder` (a folder with its trailing separator), open
// for reading and writing, that no other process can open: on Linux an unnamed file
// (O_TMPFILE; where the file system has none, a file made for the owner alone and unlinked at
// once); on Windows the file `folder` + `name`, opened without sharing and deleted by the system
// when the handle closes, also when the process dies. The file is gone once `file` is released.
// Answers a system error code.
int CreatePrivateFile(const String& folder, const String& name, std::unique_ptr<TFileHandle>& file);

}  // namespace platform
