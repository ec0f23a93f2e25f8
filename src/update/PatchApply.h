// Applying a release patch: a zstd frame compressed with the file's old content as its
// reference ("patch from"), which decompresses to the new content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/String.h"
#include "platform/Env.h"

namespace update {

// The largest file content a patch may make or start from (a bound on the memory a patch takes).
constexpr int64_t kMaxPatchedFile = int64_t(1) << 30;

// Decompresses the patch read from `patch` (from its current position to its end) against
// `reference`, the old content, writing the new content to `out` and its SHA-256 to `sha256`.
// The content must be exactly `size` bytes: a patch making more is stopped there. Memory is the
// reference plus the decoder's window, which may not exceed what the reference and the new
// content need (a patch asking for more is refused). False with the reason on any failure (a
// damaged patch, a wrong reference, a write error).
bool ApplyPatch(std::string_view reference, platform::TFileHandle& patch,
                platform::TFileHandle& out, int64_t size, std::string& sha256, String& reason);

}  // namespace update
