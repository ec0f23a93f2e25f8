// A patch between two contents of a file: one zstd frame compressed with the old content as
// its reference prefix, which `zstd -d --patch-from=OLD --long=31` (or libzstd with the same
// prefix) turns back into the new content.
#pragma once

#include <string>
#include <string_view>

namespace manifest_tool {

// The frame: level 19, long-distance matching, a window that covers the larger of the two
// contents (2^10 to 2^31 bytes), the new content's size and checksum recorded. Throws
// std::runtime_error with libzstd's reason when compression fails.
std::string MakePatch(std::string_view oldContent, std::string_view newContent);

// The window log MakePatch uses for contents of these sizes.
int PatchWindowLog(size_t oldSize, size_t newSize);

}  // namespace manifest_tool
