// Copies of the stand-in program (tests/support/probe) for the tests that start processes.
#pragma once

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "core/String.h"

namespace testing_support {

// A copy of the stand-in program named `name` in `dir`; started, it records its working folder
// and arguments beside itself ("<name>.cwd", "<name>.args"), then exits with `code` after
// `sleepMs`.
inline String ProbeProgram(const TTempDir& dir, StringView name, int code, int sleepMs = 0) {
  const String path = dir / name;
  std::filesystem::copy_file(QUILLON_TEST_PROBE, std::filesystem::path(std::u16string(path)));
  WriteFileBytes(path + u".code", std::to_string(code));
  WriteFileBytes(path + u".sleep", std::to_string(sleepMs));
  return path;
}

}  // namespace testing_support
