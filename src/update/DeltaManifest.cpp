/*
 * Turns manifest text into a TManifest and back. ParseManifest takes one line at a time, splits it
 * with SplitFields and checks its numbers, hashes and paths; rules that tie records together wait
 * until the whole text is read, because records after the first line may come in any order.
 * WriteManifest emits the same record forms from the same structures.
 */
#include "update/DeltaManifest.h"

#include <cstdio>
#include <set>
#include <unordered_set>

#include "core/Format.h"
#include "core/Text.h"

namespace update {

namespace {

// The largest file or package a manifest may name (the 2 GiB cap of unsized packages, with room).
constexpr int64_t kMaxBytes = int64_t(1) << 40;

bool ParseCount(std::string_view text, int64_t& value) {
  // Fifteen digits stay far below the int64_t limit, so the loop can't overflow before the result
  // is compared with kMaxBytes. Signs and blanks are refused as non-digits.
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxBytes;
}

bool ParseHex32(std::string_view text, uint32_t& value) {
  if (text.size() != 8) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    // Each digit adds 4 bits, so the eight required digits fill the 32 bits exactly. Upper-case
    // digits are refused.
    value = value << 4 | uint32_t(digit);
  }
  return true;
}

// Splits off the first `count` blank-separated fields; `rest` is what follows the last one.
bool SplitFields(std::string_view line, size_t count, std::vector<std::string_view>& fields,
                 std::string_view& rest) {
  fields.clear();
  while (fields.size() < count) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      fields.push_back(line);
      line = {};
      rest = {};
      return fields.size() == count && !fields.back().empty();
    }
    if (blank == 0) return false;
    fields.push_back(line.substr(0, blank));
    line.remove_prefix(blank + 1);
  }
  // May still contain blanks, which is how paths keep theirs: "dir my folder" with count 1 leaves
  // "my folder".
  rest = line;
  return true;
}

// A relative path of the package, "/" between non-empty parts that are neither "." nor "..";
// nothing a system would read as a root, a drive, a stream or a device path.
bool IsPackagePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
  size_t start = 0;
  // For "a/b" the parts start at 0 and 2; the last one ends at path.size(), so `start` becomes 4
  // and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string PatchName(const TManifestPatch& patch) {
  return "patches/" + patch.From + "-" + patch.To + ".zst";
}

// `manifest` is reset first and filled as lines are read, so after a false result it may hold part
// of the records and must not be used.
bool ParseManifest(std::string_view text, TManifest& manifest, String& reason) {
  manifest = TManifest();
  int lineNumber = 0;
  // Captures `lineNumber` by reference, so a message names the line being read at the time of the
  // call.
  auto bad = [&reason, &lineNumber](const char16_t* what) {
    reason = Format(u"manifesto inválido, linha %d: %s", {lineNumber, String(what)});
    return false;
  };
  bool sawVersion = false, sawPackage = false;
  std::set<String> paths;
  std::vector<std::string_view> f;
  std::string_view rest;
  while (!text.empty()) {
    ++lineNumber;
    const size_t eol = text.find('\n');
    if (eol == std::string_view::npos) return bad(u"sem fim de linha");
    const std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    if (lineNumber == 1) {
      if (line != "quillon-manifest 1") return bad(u"não é um manifesto de versão conhecida");
      continue;
    }
    const std::string_view kind = line.substr(0, line.find(' '));
    if (kind == "version") {
      if (!SplitFields(line, 2, f, rest) || !rest.empty() || sawVersion) return bad(u"versão");
      manifest.Version = FromUtf8(f[1]);
      sawVersion = true;
    } else if (kind == "package") {
      if (!SplitFields(line, 3, f, rest) || !rest.empty() || sawPackage ||
          !ParseCount(f[1], manifest.PackageSize) || !IsSha256Hex(f[2]))
        return bad(u"pacote");
      manifest.PackageSha256 = std::string(f[2]);
      sawPackage = true;
    } else if (kind == "dir") {
      if (!SplitFields(line, 1, f, rest) || !IsPackagePath(rest)) return bad(u"pasta");
      manifest.Folders.push_back(FromUtf8(rest));
    } else if (kind == "file") {
      TManifestFile file;
      int64_t method = 0, attributes = 0;
      // SplitFields must come first: the later tests index `f`, which holds all eight fields only
      // once it has succeeded.
      if (!SplitFields(line, 8, f, rest) || !IsSha256Hex(f[1]) || !ParseCount(f[2], file.Size) ||
          !ParseCount(f[3], file.Offset) || !ParseCount(f[4], file.Length) ||
          !ParseCount(f[5], method) || (method != 0 && method != 8) ||
          !ParseHex32(f[6], file.DosTime) || !ParseCount(f[7], attributes) || attributes > 127)
        return bad(u"arquivo");
      if (!IsPackagePath(rest)) return bad(u"caminho de arquivo inválido");
      file.Sha256 = std::string(f[1]);
      file.Method = int(method);
      file.Attributes = uint32_t(attributes);
      file.Path = FromUtf8(rest);
      // The set holds lower-cased paths, so "Bin/a.dll" and "bin/A.dll" count as the same file,
      // while file.Path keeps its own spelling.
      if (!paths.insert(LowerCase(file.Path)).second) return bad(u"arquivo repetido");
      manifest.Files.push_back(std::move(file));
    } else if (kind == "patch") {
      TManifestPatch patch;
      if (!SplitFields(line, 5, f, rest) || !rest.empty() || !IsSha256Hex(f[1]) ||
          !IsSha256Hex(f[2]) || !ParseCount(f[3], patch.Size) || !IsSha256Hex(f[4]) || f[1] == f[2])
        return bad(u"patch");
      patch.From = std::string(f[1]);
      patch.To = std::string(f[2]);
      patch.Sha256 = std::string(f[4]);
      manifest.Patches.push_back(std::move(patch));
    }
  }
  lineNumber = 0;
  if (!sawVersion || !sawPackage) return bad(u"sem versão ou sem pacote");
  std::unordered_set<std::string> contents;
  for (const TManifestFile& file : manifest.Files) {
    // An entry lies inside the package, and holds at least its local header.
    if (file.Length < 30 || file.Offset > manifest.PackageSize - file.Length)
      return bad(u"entrada fora do pacote");
    contents.insert(file.Sha256);
  }
  for (const TManifestPatch& patch : manifest.Patches)
    if (!contents.count(patch.To)) return bad(u"patch para um conteúdo que nenhum arquivo tem");
  return true;
}

// Nothing is checked here: values that break the rules of ParseManifest are written as they are,
// and the resulting text is refused when read.
std::string WriteManifest(const TManifest& manifest) {
  std::string text = "quillon-manifest 1\nversion " + ToUtf8(manifest.Version) + "\npackage " +
                     std::to_string(manifest.PackageSize) + " " + manifest.PackageSha256 + "\n";
  for (const String& folder : manifest.Folders) text += "dir " + ToUtf8(folder) + "\n";
  char time[9];
  for (const TManifestFile& file : manifest.Files) {
    // Padded to the eight digits ParseHex32 insists on: 0x21 becomes "00000021". The ninth char of
    // `time` holds the terminator.
    std::snprintf(time, sizeof time, "%08x", unsigned(file.DosTime));
    text += "file " + file.Sha256 + " " + std::to_string(file.Size) + " " +
            std::to_string(file.Offset) + " " + std::to_string(file.Length) + " " +
            std::to_string(file.Method) + " " + time + " " + std::to_string(file.Attributes) + " " +
            ToUtf8(file.Path) + "\n";
  }
  for (const TManifestPatch& patch : manifest.Patches)
    text += "patch " + patch.From + " " + patch.To + " " + std::to_string(patch.Size) + " " +
            patch.Sha256 + "\n";
  return text;
}

}  // namespace update
