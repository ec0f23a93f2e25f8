#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/Text.h"

namespace testing_support {

TTempDir::TTempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("quillon-test-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      FPath = FromUtf8(candidate.string()) + u"/";
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Make read-only leftovers removable first.
  for (auto& e : std::filesystem::recursive_directory_iterator(Native(), ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(Native(), ec);
}

std::string TTempDir::Native() const { return ToUtf8(FPath); }

std::string ReadFileBytes(const String& path) {
  std::ifstream in(ToUtf8(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const String& path, const std::string& bytes) {
  std::ofstream out(ToUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + ToUtf8(path));
}

}  // namespace testing_support
