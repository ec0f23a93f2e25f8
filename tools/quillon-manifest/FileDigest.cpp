#include "FileDigest.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "update/ContentHash.h"

namespace manifest_tool {

namespace {

std::ifstream OpenRegular(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error))
    throw std::runtime_error(PathText(file) + ": not a regular file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + PathText(file));
  return in;
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TFileDigest DigestFile(const std::filesystem::path& file) {
  std::ifstream in = OpenRegular(file);
  update::TSha256 hash;
  TFileDigest digest;
  uLong crc = crc32(0, nullptr, 0);
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    const size_t got = size_t(in.gcount());
    if (got == 0) break;
    hash.Update(block.data(), got);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(got));
    digest.Size += int64_t(got);
  }
  if (in.bad()) throw std::runtime_error("cannot read " + PathText(file));
  digest.Sha256 = hash.HexFinal();
  digest.Crc32 = uint32_t(crc);
  return digest;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in = OpenRegular(file);
  std::string bytes;
  in.seekg(0, std::ios::end);
  bytes.resize(size_t(in.tellg()));
  in.seekg(0);
  if (!in.read(bytes.data(), std::streamsize(bytes.size())))
    throw std::runtime_error("cannot read " + PathText(file));
  return bytes;
}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("cannot write " + PathText(temporary));
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw std::runtime_error("cannot rename " + PathText(temporary) + " to " + PathText(file));
  }
}

}  // namespace manifest_tool
