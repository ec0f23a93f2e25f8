/*
 * Walks a ZIP archive from its tail to its entries and checks every extent before it is used. The
 * end record, or the Zip64 record its locator points to, gives the central directory's place and
 * entry count. Each central record is then matched with its local header, because only the two
 * together give the entry's length in the file. One input stream is shared by all reads, and each
 * read seeks for itself. The first fault throws, so a caller gets the whole list or none of it.
 */
#include "ZipEntries.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "FileDigest.h"

namespace manifest_tool {

namespace {

// Signatures as Le returns them: the file bytes 50 4b 05 06 read as 0x06054b50.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them and are counted
// separately.
constexpr size_t kEndSize = 22, kZip64EndSize = 56, kZip64LocatorSize = 20, kCentralSize = 46,
                 kLocalSize = 30;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Reads a little-endian number of at most 8 bytes, starting with the highest byte: 34 12 gives
// 0x12, then 0x1234. The caller must have checked that the bytes exist.
uint64_t Le(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// Reads `size` bytes at `offset` of `in`, or fails naming `what`.
std::string ReadAt(std::ifstream& in, int64_t offset, size_t size, const char* what) {
  std::string bytes(size, '\0');
  // A stream with a failure flag set refuses to seek, so the flags are cleared first.
  in.clear();
  in.seekg(offset);
  // A short read also sets the failure flag, so a partly filled buffer is never returned.
  if (!in.read(bytes.data(), std::streamsize(size)))
    Fail(std::string("cannot read the ") + what + " at offset " + std::to_string(offset));
  return bytes;
}

const unsigned char* U(const std::string& bytes, size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(bytes.data()) + at;
}

// Where the end of central directory record lies: the last signature in the file's tail whose
// comment runs exactly to the end of the file.
int64_t FindEnd(std::ifstream& in, int64_t fileSize) {
  // The record is 22 bytes and its comment at most 65535, so the last 65557 bytes are enough. A
  // failed tellg gives -1 and ends as "too short".
  const int64_t tailSize = std::min<int64_t>(fileSize, kEndSize + 0xffff);
  if (tailSize < int64_t(kEndSize)) Fail("not a ZIP archive (too short)");
  const std::string tail = ReadAt(in, fileSize - tailSize, size_t(tailSize), "end of the archive");
  for (int64_t at = tailSize - int64_t(kEndSize); at >= 0; --at) {
    const unsigned char* p = U(tail, size_t(at));
    // The length test rejects signature bytes that merely occur inside a comment. Without a
    // comment, the first position tried, tailSize - 22, already matches.
    if (Le(p, 4) == kEndSignature && at + int64_t(kEndSize) + int64_t(Le(p + 20, 2)) == tailSize)
      return fileSize - tailSize + at;
  }
  Fail("not a ZIP archive (no end of central directory record)");
}

struct TDirectory {
  uint64_t Entries = 0, Offset = 0, Size = 0;
  int64_t End = 0;  // where the end records begin: the central directory ends before
};

TDirectory ReadDirectoryExtent(std::ifstream& in, int64_t fileSize) {
  const int64_t endAt = FindEnd(in, fileSize);
  const std::string end = ReadAt(in, endAt, kEndSize, "end of central directory record");
  const unsigned char* e = U(end);
  // Both disk numbers must be 0, and the entry count of this disk must equal the total.
  if (Le(e + 4, 2) != 0 || Le(e + 6, 2) != 0 || Le(e + 8, 2) != Le(e + 10, 2))
    Fail("a split (multi-part) archive is not a package");
  TDirectory dir{Le(e + 10, 2), Le(e + 16, 4), Le(e + 12, 4), endAt};
  const bool needs64 = dir.Entries == 0xffff || dir.Offset == 0xffffffff || dir.Size == 0xffffffff;
  if (endAt >= int64_t(kZip64LocatorSize)) {
    const std::string locator =
        ReadAt(in, endAt - int64_t(kZip64LocatorSize), kZip64LocatorSize, "Zip64 locator");
    if (Le(U(locator), 4) == kZip64LocatorSignature) {
      const uint64_t at = Le(U(locator, 8), 8);
      if (Le(U(locator, 4), 4) != 0 || Le(U(locator, 16), 4) > 1)
        Fail("a split (multi-part) archive is not a package");
      // The record (56 bytes) and the locator (20) must both fit before endAt. The first test
      // keeps the unsigned subtraction in the second from wrapping.
      if (uint64_t(endAt) < kZip64LocatorSize + kZip64EndSize ||
          at > uint64_t(endAt) - kZip64LocatorSize - kZip64EndSize)
        Fail("the Zip64 end record lies outside the archive");
      const std::string end64 = ReadAt(in, int64_t(at), kZip64EndSize, "Zip64 end record");
      const unsigned char* z = U(end64);
      if (Le(z, 4) != kZip64EndSignature) Fail("the Zip64 locator points to no Zip64 end record");
      if (Le(z + 16, 4) != 0 || Le(z + 20, 4) != 0 || Le(z + 24, 8) != Le(z + 32, 8))
        Fail("a split (multi-part) archive is not a package");
      // The Zip64 values replace all three fields, and End moves back to the Zip64 record, which
      // now bounds the directory.
      dir = {Le(z + 32, 8), Le(z + 48, 8), Le(z + 40, 8), int64_t(at)};
    } else if (needs64) {
      Fail("the end record asks for Zip64 values but there is no Zip64 end record");
    }
  }
  // Offset is tested first so that End - Offset cannot wrap. With End 1000 and Offset 900, a Size
  // of 100 passes and 101 fails.
  if (dir.Offset > uint64_t(dir.End) || dir.Size > uint64_t(dir.End) - dir.Offset)
    Fail("the central directory lies outside the archive");
  return dir;
}

// Replaces the 32-bit fields that are 0xffffffff by the values of the Zip64 extra field, in
// the order the format gives them (uncompressed size, compressed size, local header offset).
void ApplyZip64Extra(std::string_view extra, TZipEntry& entry, bool sizeIs64, bool compressedIs64,
                     bool offsetIs64) {
  while (extra.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const size_t tag = size_t(Le(p, 2)), size = size_t(Le(p + 2, 2));
    // A field longer than what remains ends the search; the check after the loop then fails if a
    // value was still needed.
    if (size > extra.size() - 4) break;
    if (tag == 0x0001) {
      size_t at = 4;
      auto take = [&](int64_t& field) {
        // Only masked fields are stored, so the position advances only when one is taken. With a
        // size of 16, two values are read at 4 and 12, and a third fails because 20 + 8 > 20.
        if (at + 8 > 4 + size) Fail(entry.Name + ": Zip64 extra field too short");
        const uint64_t value = Le(p + at, 8);
        // The entry's fields are signed, and the later range checks rely on them not being
        // negative.
        if (value > uint64_t(INT64_MAX)) Fail(entry.Name + ": Zip64 value out of range");
        field = int64_t(value);
        at += 8;
      };
      if (sizeIs64) take(entry.Size);
      if (compressedIs64) take(entry.CompressedSize);
      if (offsetIs64) take(entry.Offset);
      return;
    }
    extra.remove_prefix(4 + size);
  }
  if (sizeIs64 || compressedIs64 || offsetIs64) Fail(entry.Name + ": Zip64 extra field missing");
}

}  // namespace

std::vector<TZipEntry> ReadZipEntries(const std::filesystem::path& package) {
  std::ifstream in(package, std::ios::binary);
  if (!in) Fail("cannot open " + PathText(package));
  in.seekg(0, std::ios::end);
  const int64_t fileSize = int64_t(in.tellg());
  const TDirectory dir = ReadDirectoryExtent(in, fileSize);
  const std::string central =
      ReadAt(in, int64_t(dir.Offset), size_t(dir.Size), "central directory");

  std::vector<TZipEntry> entries;
  size_t at = 0;
  while (entries.size() < dir.Entries) {
    // The subtraction cannot wrap, since `at` advances only past records found to fit. An
    // overstated entry count fails here once the bytes run out.
    if (central.size() - at < kCentralSize || Le(U(central, at), 4) != kCentralSignature)
      Fail("central directory entry " + std::to_string(entries.size() + 1) + " is damaged");
    const unsigned char* c = U(central, at);
    const size_t nameSize = size_t(Le(c + 28, 2)), extraSize = size_t(Le(c + 30, 2)),
                 commentSize = size_t(Le(c + 32, 2));
    if (central.size() - at - kCentralSize < nameSize + extraSize + commentSize)
      Fail("central directory entry " + std::to_string(entries.size() + 1) + " is cut short");
    TZipEntry entry;
    entry.Name = central.substr(at + kCentralSize, nameSize);
    const uint32_t flags = uint32_t(Le(c + 8, 2));
    entry.Method = int(Le(c + 10, 2));
    entry.DosTime = uint32_t(Le(c + 14, 2) << 16 | Le(c + 12, 2));
    entry.Crc32 = uint32_t(Le(c + 16, 4));
    entry.CompressedSize = int64_t(Le(c + 20, 4));
    entry.Size = int64_t(Le(c + 24, 4));
    entry.Attributes = uint32_t(Le(c + 38, 4) & 0x7f);
    entry.Offset = int64_t(Le(c + 42, 4));
    // The three flags are worked out before the call, so replacing one field cannot change the
    // test of another.
    ApplyZip64Extra(std::string_view(central).substr(at + kCentralSize + nameSize, extraSize),
                    entry, entry.Size == 0xffffffff, entry.CompressedSize == 0xffffffff,
                    entry.Offset == 0xffffffff);
    // 0xffff is the Zip64 marker for this field, so it is let through.
    if (Le(c + 34, 2) != 0 && Le(c + 34, 2) != 0xffff)
      Fail(entry.Name + ": on another part of a split archive");
    // Bit 0 marks an encrypted entry, bit 6 strong encryption.
    if (flags & 0x41) Fail(entry.Name + ": encrypted entries cannot be installed");
    at += kCentralSize + nameSize + extraSize + commentSize;

    // The local header's own name and extra field give the entry's exact length.
    // Entries lie before the central directory.
    const int64_t entriesEnd = int64_t(dir.Offset);
    // Signed arithmetic matters here: a directory at offset 0 gives the limit -30, which every
    // entry exceeds.
    if (entry.Offset > entriesEnd - int64_t(kLocalSize))
      Fail(entry.Name + ": its local header lies outside the entries");
    const std::string local = ReadAt(in, entry.Offset, kLocalSize, "local header");
    if (Le(U(local), 4) != kLocalSignature) Fail(entry.Name + ": no local header at its offset");
    // The central record's extra length cannot be used, as the two extra fields may differ. A
    // 9-byte name and 20 extra bytes give 30 + 9 + 20 = 59.
    const int64_t header = int64_t(kLocalSize + Le(U(local, 26), 2) + Le(U(local, 28), 2));
    if (Le(U(local, 26), 2) != nameSize ||
        ReadAt(in, entry.Offset + int64_t(kLocalSize), nameSize, "local name") != entry.Name)
      Fail(entry.Name + ": the local header names another file");
    // Written as a subtraction because CompressedSize can be near INT64_MAX, where adding the
    // header would overflow.
    if (entry.CompressedSize > entriesEnd - entry.Offset - header)
      Fail(entry.Name + ": its data runs into the central directory");
    entry.Length = header + entry.CompressedSize;
    entries.push_back(std::move(entry));
  }
  // Entries may not share bytes: each one's extent ends before the next one's begins.
  std::vector<const TZipEntry*> byOffset;
  // The pointers stay valid because `entries` no longer grows. Sorting them leaves the result in
  // central directory order.
  for (const TZipEntry& entry : entries) byOffset.push_back(&entry);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const TZipEntry* a, const TZipEntry* b) { return a->Offset < b->Offset; });
  // Once sorted, comparing neighbours is enough. An entry ending at 159 allows the next to start
  // at 159 but not at 158; gaps are accepted, and two entries with the same offset fail.
  for (size_t i = 1; i < byOffset.size(); ++i)
    if (byOffset[i - 1]->Offset + byOffset[i - 1]->Length > byOffset[i]->Offset)
      Fail(byOffset[i]->Name + ": overlaps " + byOffset[i - 1]->Name);
  return entries;
}

}  // namespace manifest_tool
