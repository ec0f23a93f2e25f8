// quillon-manifest: the release manifest of a package, and the patches from earlier releases.
//   quillon-manifest FOLDER PACKAGE VERSION OUTDIR [PREVIOUS_FOLDER...]
// PACKAGE is the quillon.zip made from FOLDER (paths relative to FOLDER). Writes
// OUTDIR/quillon.manifest (see src/update/DeltaManifest.h) and, for each file whose content in
// a PREVIOUS_FOLDER differs from FOLDER's, OUTDIR/patches/<old sha256>-<new sha256>.zst, when
// that patch is clearly smaller than the file's entry in the package. Exit status 2 for a wrong
// command line, 1 for any other failure (the manifest is then not written).
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "FileDigest.h"
#include "Patch.h"
#include "ZipEntries.h"
#include "core/Text.h"
#include "platform/Console.h"
#include "update/DeltaManifest.h"

namespace {

namespace fs = std::filesystem;
using namespace manifest_tool;

fs::path Utf8Path(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The file and folder records of the package's entries, each file checked against FOLDER's
// copy (same size and CRC-32, so the manifest's hash is the hash of what the entry holds).
void DescribeEntries(const fs::path& folder, const std::vector<TZipEntry>& entries,
                     update::TManifest& manifest) {
  for (const TZipEntry& entry : entries) {
    if (!IsValidUtf8(entry.Name)) throw std::runtime_error(entry.Name + ": name is not UTF-8");
    if (entry.Name.ends_with('/')) {
      manifest.Folders.push_back(FromUtf8(entry.Name.substr(0, entry.Name.size() - 1)));
      continue;
    }
    if (entry.Method != 0 && entry.Method != 8)
      throw std::runtime_error(entry.Name + ": compression method " + std::to_string(entry.Method) +
                               " (only stored and deflated entries are installed)");
    const TFileDigest digest = DigestFile(folder / Utf8Path(entry.Name));
    if (digest.Size != entry.Size || digest.Crc32 != entry.Crc32)
      throw std::runtime_error(entry.Name + ": the package's entry does not hold FOLDER's file (" +
                               std::to_string(entry.Size) + " bytes in the package, " +
                               std::to_string(digest.Size) + " in the folder)");
    update::TManifestFile file;
    file.Sha256 = digest.Sha256;
    file.Size = digest.Size;
    file.Offset = entry.Offset;
    file.Length = entry.Length;
    file.Method = entry.Method;
    file.DosTime = entry.DosTime;
    file.Attributes = entry.Attributes;
    file.Path = FromUtf8(entry.Name);
    manifest.Files.push_back(std::move(file));
  }
}

struct TPatchCounts {
  int Made = 0, LeftOut = 0;
};

// The patches from each earlier folder's content of a path to FOLDER's. Each pair of contents
// is tried once; a patch is kept only when it is at most 3/4 of the file's entry in the
// package: a client saves little with a larger one and pays for the patching.
TPatchCounts MakePatches(const fs::path& folder, const std::vector<fs::path>& previous,
                         const fs::path& outdir, update::TManifest& manifest) {
  TPatchCounts counts;
  std::set<std::pair<std::string, std::string>> tried;
  const fs::path patches = outdir / "patches";
  for (const fs::path& earlier : previous) {
    for (size_t i = 0; i < manifest.Files.size(); ++i) {
      const update::TManifestFile& file = manifest.Files[i];
      const fs::path oldFile = earlier / fs::path(file.Path);
      std::error_code error;
      if (!fs::is_regular_file(oldFile, error)) continue;
      const std::string from = DigestFile(oldFile).Sha256;
      if (from == file.Sha256 || !tried.insert({from, file.Sha256}).second) continue;
      const std::string patch =
          MakePatch(ReadWholeFile(oldFile), ReadWholeFile(folder / fs::path(file.Path)));
      if (int64_t(patch.size()) * 4 > file.Length * 3) {
        ++counts.LeftOut;
        continue;
      }
      update::TManifestPatch record;
      record.From = from;
      record.To = file.Sha256;
      record.Size = int64_t(patch.size());
      fs::create_directories(patches);
      const fs::path name = outdir / Utf8Path(update::PatchName(record));
      WriteFileAtomically(name, patch);
      record.Sha256 = DigestFile(name).Sha256;
      manifest.Patches.push_back(std::move(record));
      ++counts.Made;
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8Console();
  const std::vector<String> args = platform::ProgramArguments(argc, argv);
  if (args.size() < 4) {
    std::fprintf(stderr,
                 "usage: quillon-manifest FOLDER PACKAGE VERSION OUTDIR [PREVIOUS_FOLDER...]\n");
    return 2;
  }
  const std::string version = ToUtf8(args[2]);
  if (!std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) {
    std::fprintf(stderr, "quillon-manifest: VERSION must look like 4.2.1.0, not '%s'\n",
                 version.c_str());
    return 2;
  }
  const fs::path folder(args[0]), package(args[1]), outdir(args[3]);
  std::vector<fs::path> previous;
  for (size_t i = 4; i < args.size(); ++i) previous.emplace_back(args[i]);
  std::error_code error;
  for (const fs::path& dir : [&] {
         std::vector<fs::path> dirs{folder, outdir};
         dirs.insert(dirs.end(), previous.begin(), previous.end());
         return dirs;
       }()) {
    if (!fs::is_directory(dir, error)) {
      std::fprintf(stderr, "quillon-manifest: %s is not a folder\n", PathText(dir).c_str());
      return 2;
    }
  }
  try {
    update::TManifest manifest;
    manifest.Version = args[2];
    const TFileDigest whole = DigestFile(package);
    manifest.PackageSize = whole.Size;
    manifest.PackageSha256 = whole.Sha256;
    DescribeEntries(folder, ReadZipEntries(package), manifest);
    const TPatchCounts counts = MakePatches(folder, previous, outdir, manifest);

    // What is written must read back: a path the client would refuse stops the publication.
    const std::string text = update::WriteManifest(manifest);
    update::TManifest check;
    String reason;
    if (!update::ParseManifest(text, check, reason))
      throw std::runtime_error("the manifest would not be accepted: " + ToUtf8(reason));
    WriteFileAtomically(outdir / "quillon.manifest", text);
    std::printf("manifest: %zu files, %zu folders, %d patches (%d left out, not clearly smaller)\n",
                manifest.Files.size(), manifest.Folders.size(), counts.Made, counts.LeftOut);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-manifest: %s\n", e.what());
    return 1;
  }
  return 0;
}
