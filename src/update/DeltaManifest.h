// The release manifest: what a release holds, file by file, so that a client can fetch only what
// changed. The publisher puts "download/quillon.manifest" beside the package, signed like it
// ("download/quillon.manifest.minisig", trusted comment "quillon <version> size=<bytes>").
//
// The text is UTF-8, one record a line (LF), fields separated by one blank:
//   quillon-manifest 1                        always the first line
//   version <a.b.c.d>                         the release's version
//   package <bytes> <sha256>                  quillon.zip, the full package of the same release
//   dir <path>                                a folder entry of the package
//   file <sha256> <bytes> <offset> <length> <method> <dostime> <attributes> <path>
//   patch <from sha256> <to sha256> <bytes> <sha256>
// A file's <offset> and <length> delimit its entry in quillon.zip (local header plus compressed
// data); <method> is the entry's (0 stored, 8 deflated); <dostime> its DOS date and time (8 hex
// digits, date in the high half); <attributes> its DOS attributes (0-127, decimal). A patch turns
// the file content with hash <from> into the content with hash <to>: it is
// "download/patches/<from>-<to>.zst", <bytes> long with hash <sha256> (a zstd frame made with
// the old content as its reference). Hashes are SHA-256 in lower-case hex; paths are relative,
// with "/" between the parts, and run to the end of the line. Unknown record kinds are ignored,
// so later publishers can add some.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/String.h"

namespace update {

// The largest manifest read (and the size its signed comment may name).
constexpr int64_t kMaxManifestSize = 16 << 20;

struct TManifestFile {
  std::string Sha256;
  int64_t Size = 0;
  int64_t Offset = 0;  // of the entry's local header in the package
  int64_t Length = 0;  // local header plus compressed data
  int Method = 0;
  uint32_t DosTime = 0;
  uint32_t Attributes = 0;
  String Path;  // as in the package: "/" between the parts
};

struct TManifestPatch {
  std::string From, To;
  int64_t Size = 0;
  std::string Sha256;
};

struct TManifest {
  String Version;
  int64_t PackageSize = 0;
  std::string PackageSha256;
  std::vector<String> Folders;
  std::vector<TManifestFile> Files;
  std::vector<TManifestPatch> Patches;
};

// Reads `text`. False with the reason (naming the line) when a line is malformed: a bad number
// or hash, a path that is absolute, empty, has an empty, "." or ".." part, a backslash, a drive
// or a control character, a path given twice (letter case ignored), an entry outside the
// package's size, or a patch to a content no file has.
bool ParseManifest(std::string_view text, TManifest& manifest, String& reason);

// The manifest's text, in the form ParseManifest reads.
std::string WriteManifest(const TManifest& manifest);

// The patch's name on the server, below "download/".
std::string PatchName(const TManifestPatch& patch);

// True for 64 lower-case hex digits.
bool IsSha256Hex(std::string_view text);

}  // namespace update
