// The extraction on arbitrary bytes: loads an archive from memory and extracts every entry into a
// fresh temporary folder with the updater's options, then checks that nothing was written
// outside that folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/ZMStream.h"
#include "archive/ZipMgr.h"
#include "core/Text.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // <tmp>/zmfuzz-XXXXXX/base is the destination; its parent must stay holding only it.
  std::string tmpl = (fs::temp_directory_path() / "zmfuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 0;
  const fs::path root(tmpl), base = root / "base";
  {
    TZMMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    TZipManager zip;
    zip.SetUnattended(true);
    zip.SetZipStream(&stream);
    zip.SetExtrOptions(TZMExtrOpts{ExtrDirNames, ExtrForceDirs, ExtrOverWrite});
    zip.SetExtrBaseDir(FromUtf8(base.string()));
    zip.Extract();
    zip.SetZipStream(nullptr);
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.path() != base) {
      std::fprintf(stderr, "written outside the destination: %s\n", e.path().c_str());
      abort();
    }
  }
  fs::remove_all(root, ec);
  return 0;
}
