// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
#pragma once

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

}  // namespace testing_support
