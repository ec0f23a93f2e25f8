// The directory reader on arbitrary bytes: loads an archive from memory and reads every entry's
// details and the name index, as a listing does.
#include <cstdint>
#include <string>

#include "archive/ZMStream.h"
#include "archive/ZipMgr.h"

volatile uint64_t Sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZMMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TZipManager zip;
  zip.SetUnattended(true);
  zip.SetZipStream(&stream);
  (void)zip.ZipComment();
  uint64_t sum = 0;
  for (int i = 0; i < zip.Count(); ++i) {
    TZMDirEntry* e = zip.DirEntry(i);
    if (!e) continue;
    sum += e->FileName().size() + e->FileComment().size() + e->ExtraField().size();
    sum += uint64_t(e->CompressedSize()) + uint64_t(e->UncompressedSize()) + e->CRC32();
    sum += uint64_t(e->RelOffLocalHdr()) + e->StartOnDisk() + e->IsDirOnly() + e->Encrypted();
  }
  Sink = sum;  // keeps the reads from being dropped
  zip.SetZipStream(nullptr);
  return 0;
}
