// Forcing a whole set of written files to disk at once.
#pragma once

#include "core/String.h"

namespace platform {

// Forces to disk the data and names of every file written below `folder` (with or without its
// trailing separator), so that a power cut after this call cannot lose them. Linux: one
// syncfs() of the file system holding `folder`; Windows: a flush of each file below `folder`.
// Answers the first system error met (0 when all is on disk).
int SyncFilesBelow(const String& folder);

}  // namespace platform
