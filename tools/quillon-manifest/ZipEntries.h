// The entries of a ZIP package as its central directory lists them, each with the exact extent
// of its local header and data in the file: what a client fetches with one Range request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace manifest_tool {

struct TZipEntry {
  std::string Name;  // the stored name, as bytes ("/" between the parts; a folder ends in "/")
  int Method = 0;
  uint32_t DosTime = 0;     // DOS date in the high half, time in the low half
  uint32_t Attributes = 0;  // the low 7 bits of the external attributes (the DOS attributes)
  uint32_t Crc32 = 0;
  int64_t Offset = 0;  // of the local header
  int64_t Length = 0;  // local header (30 + name + extra) plus compressed data
  int64_t CompressedSize = 0;
  int64_t Size = 0;  // uncompressed
};

// Reads the central directory of the single-part archive `package` (Zip64 records when present)
// and each entry's local header. Throws std::runtime_error naming the fault when the file is
// not such an archive, an entry is encrypted, its local header disagrees with the directory
// (another name) or its data runs into the central directory or past another entry.
std::vector<TZipEntry> ReadZipEntries(const std::filesystem::path& package);

}  // namespace manifest_tool
