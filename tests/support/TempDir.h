// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
#pragma once

#include <map>
#include <string>

#include "core/String.h"

namespace testing_support {

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder with its trailing separator (the system's own).
  const String& Path() const { return FPath; }
  // Path() + name.
  String operator/(StringView name) const { return FPath + String(name); }
  std::string Native() const;

 private:
  String FPath;
};

// Whole-file helpers for tests (bytes as they are on disk).
std::string ReadFileBytes(const String& path);
void WriteFileBytes(const String& path, const std::string& bytes);
// Every file and folder below `folder` (given with its trailing separator), by path relative to
// it with '/' between names: a file's bytes, or "<folder>" for a folder.
std::map<std::string, std::string> FolderContents(const String& folder);

}  // namespace testing_support
