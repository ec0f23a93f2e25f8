// Test helpers of the extraction tests: a small ZIP writer for archives no tool would write
// (hostile names, damaged data, wrong CRCs), temporary folders and tree comparison.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ZipTestKit.h"
#include "archive/ZMCrc32.h"
#include "archive/ZipMgr.h"
#include "archive/messages/ZMErrors.h"
#include "core/Text.h"

namespace extract_test {

namespace fs = std::filesystem;

struct TZipItem {
  TZipItem(std::string name, std::string data, int method = 8)
      : Name(std::move(name)), Data(std::move(data)), Method(method) {}
  std::string Name;
  std::string Data;
  int Method = 8;                 // 0 stored, 8 deflated
  uint32_t ExtAttr = 0x20;        // MS-DOS attributes in the low byte
  uint32_t DosTime = 0x58A17C20;  // 2024-05-01 15:33:00
  bool BadCrc = false;            // store a CRC that does not match
  bool CorruptData = false;       // damage the deflate stream after its first bytes
  int64_t USizeDelta = 0;         // added to the stored uncompressed size
  std::string LocalName;          // a different name in the local header when not empty
};

using ziptest::Put16;
using ziptest::Put32;

// A raw deflate stream of `data` (zlib's level and strategy).
inline std::string RawDeflate(const std::string& data, int level = 6,
                              int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = unsigned(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = unsigned(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A whole archive in memory.
inline std::string BuildZip(const std::vector<TZipItem>& items) {
  std::string zip, central;
  for (const auto& it : items) {
    std::string comp = it.Method == 8 ? RawDeflate(it.Data) : it.Data;
    if (it.CorruptData && comp.size() > 4)
      for (size_t i = 2; i < comp.size(); ++i) comp[i] = char(0xFF);
    uint32_t crc = ZMCrc32Reference(0, it.Data.data(), it.Data.size());
    if (it.BadCrc) crc ^= 0x5A5A5A5A;
    const uint32_t usize = uint32_t(int64_t(it.Data.size()) + it.USizeDelta);
    const std::string& lname = it.LocalName.empty() ? it.Name : it.LocalName;
    const uint32_t offset = uint32_t(zip.size());
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, 0);
    Put16(zip, uint32_t(it.Method));
    Put32(zip, it.DosTime);
    Put32(zip, crc);
    Put32(zip, uint32_t(comp.size()));
    Put32(zip, usize);
    Put16(zip, uint32_t(lname.size()));
    Put16(zip, 0);
    zip += lname + comp;
    Put32(central, 0x02014B50);
    Put16(central, 20);  // made by MS-DOS, 2.0
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, uint32_t(it.Method));
    Put32(central, it.DosTime);
    Put32(central, crc);
    Put32(central, uint32_t(comp.size()));
    Put32(central, usize);
    Put16(central, uint32_t(it.Name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, it.ExtAttr);
    Put32(central, offset);
    central += it.Name;
  }
  const uint32_t cdOffset = uint32_t(zip.size());
  zip += central;
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, uint32_t(items.size()));
  Put16(zip, uint32_t(items.size()));
  Put32(zip, uint32_t(central.size()));
  Put32(zip, cdOffset);
  Put16(zip, 0);
  return zip;
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Removes `p` and everything below it, read-only files included (Windows refuses to delete those).
inline void RemoveAll(const fs::path& p) {
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(p, ec))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(p);
}

// A fresh folder under the temporary folder, removed with the object (through the shared
// helper, which never deletes through a symbolic link, on either system).
class TTempDir {
 public:
  TTempDir() : Path(fs::path(FDir.Path()).parent_path()) {}
  ~TTempDir() {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(Path, ec))
      if (!e.is_symlink(ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }

 private:
  testing_support::TTempDir FDir;  // made first, removed last

 public:
  fs::path Path;
};

// The component's problem list after a run: entry name -> message id (-1 without one).
inline std::map<std::string, int> ProblemList(TZipManager& zm) {
  std::map<std::string, int> out;
  for (int i = 0; i < zm.FSpecArgsExcl().Count(); ++i) {
    auto* p = dynamic_cast<TZMProblemItem*>(zm.FSpecArgsExcl().Objects(i));
    out[ToUtf8(zm.FSpecArgsExcl()[i])] = p ? p->ErrCode() : -1;
  }
  return out;
}

// Every regular file below root, by relative path, with its content.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path());
  return out;
}

// Runs a shell command; true when it exited with 0.
inline bool Shell(const std::string& cmd) {
  return testing_support::RunHostCommand("(" + cmd + ") >/dev/null 2>&1") == 0;
}

// A path quoted for the host's shell (which names it in its own way under Wine).
inline std::string Quote(const fs::path& p) {
  return testing_support::ShellQuote(testing_support::HostPath(p.u16string()));
}

// Deterministic content: text-like (compressible) or noise.
inline std::string Content(size_t n, uint32_t seed, bool text) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  static const char* words[] = {"nota ", "fiscal ", "produto ", "valor ", "imposto ", "\n", "12 "};
  if (text) {
    s.clear();
    while (s.size() < n) s += words[gen() % 7];
    s.resize(n);
  } else {
    for (auto& c : s) c = char(gen());
  }
  return s;
}

}  // namespace extract_test
