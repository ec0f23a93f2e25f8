// The extraction on arbitrary bytes read from a file, where the decoding workers run ahead of
// the extraction loop (they read the archive through handles of their own): writes the bytes as
// an archive, extracts every entry into a fresh temporary folder with the updater's options and
// two workers, then checks that nothing was written outside that folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/ZipMgr.h"
#include "archive/extract/ZMDecodeAhead.h"
#include "core/Text.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // <tmp>/zmfuzz-XXXXXX/in.zip is the archive, .../base the destination; the folder must stay
  // holding only those two.
  std::string tmpl = (fs::temp_directory_path() / "zmfuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 0;
  const fs::path root(tmpl), archive = root / "in.zip", base = root / "base";
  {
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  TZMDecodeAhead::SetWorkers(2);  // also on a machine with one processor
  {
    TZipManager zip;
    zip.SetUnattended(true);
    zip.SetZipFileName(FromUtf8(archive.string()));
    zip.SetExtrOptions(TZMExtrOpts{ExtrDirNames, ExtrForceDirs, ExtrOverWrite});
    zip.SetExtrBaseDir(FromUtf8(base.string()));
    zip.Extract();
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.path() != base && e.path() != archive) {
      std::fprintf(stderr, "written outside the destination: %s\n", e.path().c_str());
      abort();
    }
  }
  fs::remove_all(root, ec);
  return 0;
}
