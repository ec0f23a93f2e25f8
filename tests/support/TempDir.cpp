#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "HostShell.h"
#include "core/Text.h"
#include "platform/Env.h"

namespace testing_support {
namespace {

// Removes `path` and everything under it through the platform layer, which reaches paths of any
// length (the long-path prefix on Windows) and clears read-only attributes first. Symbolic
// links are removed, never followed. Best effort: what cannot be removed stays.
void RemoveTree(platform::Env& env, const String& path) {
  if (env.IsSymbolicLink(path)) {
    if (env.DeleteFile(path) != 0) env.RemoveDirectory(path);
    return;
  }
  uint32_t attributes = 0;
  if (env.GetAttributes(path, attributes) == 0 && (attributes & platform::faReadOnly))
    env.SetAttributes(path, attributes & ~uint32_t(platform::faReadOnly));
  if (!env.DirectoryExists(path)) {
    env.DeleteFile(path);
    return;
  }
  std::vector<platform::TDirEntry> entries;
  if (env.ListDirectory(path, entries) == 0)
    for (const auto& e : entries)
      if (e.Name != u"." && e.Name != u"..") RemoveTree(env, path + platform::PathDelim + e.Name);
  env.RemoveDirectory(path);
}

}  // namespace

TTempDir::TTempDir() {
  // The platform's own instance is made before the folder, so that it is destroyed after a
  // folder kept in a static: the destructor removes the folder through it.
  platform::Env::Default();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("quillon-test-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      FPath = candidate.u16string() + platform::PathDelim;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
  // A destructor must not throw: every failure here only leaves files behind.
  try {
    const String folder = FPath.substr(0, FPath.size() - 1);
    // Under Wine a Windows program deletes the target of a Unix symbolic link, not the link
    // (Wine opens the file through the link): what a test made with the host's tools is removed
    // with the host's own tools, which never follow a link.
    if (RunningUnderWine())
      RunHostCommand("chmod -R u+rwX " + ShellQuote(HostPath(folder)) + " 2>/dev/null; rm -rf " +
                     ShellQuote(HostPath(folder)));
    else
      RemoveTree(platform::Env::Default(), folder);
  } catch (...) {
  }
}

std::string TTempDir::Native() const { return ToUtf8(FPath); }

std::string ReadFileBytes(const String& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const String& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + ToUtf8(path));
}

std::map<std::string, std::string> FolderContents(const String& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(folder))) {
    const String path = e.path().u16string();
    const std::filesystem::path relative(path.substr(folder.size()));
    contents[ToUtf8(relative.generic_u16string())] =
        e.is_directory() ? std::string("<folder>") : ReadFileBytes(path);
  }
  return contents;
}

}  // namespace testing_support
