// Version check and server discovery: file versions of Windows executables (read from the PE
// file itself, so it works on any platform) and the maker's web server's answers.
#include <array>
#include <memory>
#include <vector>

#include "core/Exception.h"
#include "core/Format.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "server/UDMServerOrvand.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace {

// Random access to a file's bytes; every read is checked against the file's size.
class TFileBytes {
 public:
  explicit TFileBytes(platform::TFileHandle& file) : FFile(file) {
    if (FFile.Size(FSize) != 0) FSize = 0;
  }
  bool Read(uint64_t offset, void* buffer, size_t count) {
    if (offset > uint64_t(FSize) || count > uint64_t(FSize) - offset) return false;
    int64_t position = 0;
    size_t got = 0;
    return FFile.Seek(int64_t(offset), platform::TSeekOrigin::Begin, position) == 0 &&
           FFile.Read(buffer, count, got) == 0 && got == count;
  }
  bool U16(uint64_t offset, uint16_t& v) {
    uint8_t b[2];
    if (!Read(offset, b, 2)) return false;
    v = uint16_t(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint64_t offset, uint32_t& v) {
    uint8_t b[4];
    if (!Read(offset, b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }

 private:
  platform::TFileHandle& FFile;
  int64_t FSize = 0;
};

struct TSection {
  uint32_t VirtualAddress, RawSize, RawOffset;
};

// The file offset of a relative virtual address, through the section that holds it.
bool RvaToOffset(const std::vector<TSection>& sections, uint32_t rva, uint64_t& offset) {
  for (const TSection& s : sections)
    if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.RawSize) {
      offset = uint64_t(s.RawOffset) + (rva - s.VirtualAddress);
      return true;
    }
  return false;
}

constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kRtVersion = 16;

// In the resource directory at `dir`, the offset (from the resource root) of the entry with
// id `wanted`, or of the first entry when none has it; `wantSubdir` says which kind it must be.
bool FindResourceEntry(TFileBytes& f, uint64_t dir, uint32_t wanted, bool exact, bool wantSubdir,
                       uint32_t& target) {
  uint16_t named = 0, ids = 0;
  if (!f.U16(dir + 12, named) || !f.U16(dir + 14, ids)) return false;
  bool found = false;
  for (uint32_t i = 0; i < uint32_t(named) + ids; ++i) {
    uint32_t name = 0, data = 0;
    if (!f.U32(dir + 16 + 8 * i, name) || !f.U32(dir + 20 + 8 * i, data)) return false;
    if (bool(data & kSubdirectory) != wantSubdir) continue;
    const bool match = !(name & kSubdirectory) && name == wanted;
    if (match || (!exact && !found)) {
      target = data & ~kSubdirectory;
      found = true;
      if (match) break;
    }
  }
  return found;
}

// The fixed file version of a PE file's version resource as "%d.%d.%d.%d", or empty.
String PeFileVersion(platform::TFileHandle& file) {
  TFileBytes f(file);
  uint16_t mz = 0, magic = 0, sectionCount = 0, optionalSize = 0;
  uint32_t peOffset = 0, signature = 0;
  if (!f.U16(0, mz) || mz != 0x5A4D || !f.U32(0x3C, peOffset)) return {};
  if (!f.U32(peOffset, signature) || signature != 0x00004550) return {};
  const uint64_t coff = uint64_t(peOffset) + 4, optional = coff + 20;
  if (!f.U16(coff + 2, sectionCount) || !f.U16(coff + 16, optionalSize) || !f.U16(optional, magic))
    return {};
  uint32_t directoriesAt = 0;
  if (magic == 0x10B)
    directoriesAt = 96;  // PE32
  else if (magic == 0x20B)
    directoriesAt = 112;  // PE32+
  else
    return {};
  uint32_t directoryCount = 0, resourceRva = 0;
  if (!f.U32(optional + directoriesAt - 4, directoryCount) || directoryCount < 3 ||
      directoriesAt + 3 * 8 > optionalSize ||
      !f.U32(optional + directoriesAt + 2 * 8, resourceRva) || resourceRva == 0)
    return {};

  std::vector<TSection> sections;
  const uint64_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    TSection s;
    const uint64_t at = table + 40 * uint64_t(i);
    if (!f.U32(at + 12, s.VirtualAddress) || !f.U32(at + 16, s.RawSize) ||
        !f.U32(at + 20, s.RawOffset))
      return {};
    sections.push_back(s);
  }

  // Type RT_VERSION, then the resource named 1 (or the first), then the neutral language (or
  // the first): the block the system's version reader takes.
  uint64_t root = 0;
  uint32_t typeDir = 0, nameDir = 0, dataEntry = 0;
  if (!RvaToOffset(sections, resourceRva, root) ||
      !FindResourceEntry(f, root, kRtVersion, true, true, typeDir) ||
      !FindResourceEntry(f, root + typeDir, 1, false, true, nameDir) ||
      !FindResourceEntry(f, root + nameDir, 0, false, false, dataEntry))
    return {};
  uint32_t dataRva = 0, dataSize = 0;
  uint64_t block = 0;
  if (!f.U32(root + dataEntry, dataRva) || !f.U32(root + dataEntry + 4, dataSize) ||
      !RvaToOffset(sections, dataRva, block))
    return {};

  // VS_VERSIONINFO: length, value length, type, L"VS_VERSION_INFO", padding to 32 bits, then
  // VS_FIXEDFILEINFO (signature 0xFEEF04BD, struct version, file version MS, LS, ...).
  constexpr size_t kHeader = 40, kFixedSize = 52;
  std::array<uint8_t, kHeader + kFixedSize> b{};
  if (dataSize < b.size() || !f.Read(block, b.data(), b.size())) return {};
  auto u16 = [&b](size_t i) { return uint16_t(b[i] | b[i + 1] << 8); };
  auto u32 = [&b](size_t i) {
    return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
           uint32_t(b[i + 3]) << 24;
  };
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < 16; ++i)
    if (u16(6 + 2 * i) != kKey[i]) return {};
  if (u16(2) < kFixedSize || u32(kHeader) != 0xFEEF04BDu) return {};
  const uint32_t ms = u32(kHeader + 8), ls = u32(kHeader + 12);
  return Format(u"%d.%d.%d.%d", {int(ms >> 16), int(ms & 0xFFFF), int(ls >> 16), int(ls & 0xFFFF)});
}

// The comparable number of a version text: every point and every blank removed.
double VersionNumber(const String& version) {
  String digits;
  for (char16_t c : version)
    if (c != u'.' && c != u' ') digits += c;
  return StrToFloat(digits);
}

}  // namespace

bool TUtil::GetAtual() {
  double installed = 0, published = 0;
  const int32_t off = StrToInt(GetIni(u"Internet", u"NotAtualAuto", u"0", servidor::OwnIni()));
  if (off != 1) {
    try {
      TDMServerOrvandScope module;
      servidor::Configure(*module);
      installed = VersionNumber(FileVersion(u"velmo.exe"));
      published = VersionNumber(module->GetContent(servidor::Web() + u"/versao.php"));
    } catch (const Exception&) {
      installed = published = 0;
    }
  }
  return published > installed;
}

String TUtil::FileVersion(String Arquivo) {
  platform::Env& env = platform::Env::Default();
  // A bare name is looked for in the program folder first, as the system looks for modules.
  std::vector<String> candidates;
  if (platform::ExtractFilePath(Arquivo).empty())
    candidates.push_back(platform::ProgramFolder() + Arquivo);
  candidates.push_back(Arquivo);
  for (const String& path : candidates) {
    if (!env.FileExists(path)) continue;
    std::unique_ptr<platform::TFileHandle> file;
    if (env.OpenFile(path, platform::TAccess::Read, platform::TShare::DenyNone,
                     platform::TCreate::OpenExisting, file) != 0)
      return {};
    return PeFileVersion(*file);
  }
  return {};
}

String TUtil::VersaoExe() { return FileVersion(platform::Env::Default().ExecutablePath()); }

String TUtil::GetDomainServer() {
  return GetHost(servidor::Web() + u"/versao.php?domain_server=1");
}

String TUtil::GetDomainLocal() { return servidor::IpLocal(); }

String TUtil::GetHost(String Url) {
  try {
    TDMServerOrvandScope module;
    servidor::Configure(*module);
    return module->GetContent(Url);
  } catch (const Exception&) {
    return {};
  }
}
