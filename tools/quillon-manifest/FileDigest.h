// A file's size, SHA-256 and CRC-32, read once in fixed-size blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace manifest_tool {

struct TFileDigest {
  int64_t Size = 0;
  std::string Sha256;  // lower-case hex
  uint32_t Crc32 = 0;
};

// `path` as UTF-8 text, for messages (on every system).
std::string PathText(const std::filesystem::path& path);

// Throws std::runtime_error naming `file` when it is not a regular file or cannot be read.
TFileDigest DigestFile(const std::filesystem::path& file);

// The whole content of `file` (for patches, which need both contents at once).
std::string ReadWholeFile(const std::filesystem::path& file);

// Writes `bytes` to `file` through a temporary file beside it, renamed over it once complete.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace manifest_tool
