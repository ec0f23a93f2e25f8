// quillon-zip list ARCHIVE: loads the archive's directory with the component (unattended) and
// prints one line per listed entry, then Count and DirOnlyCnt. Messages go to stderr; the exit
// status is the component's ErrCode.
#include <charconv>
#include <cstdio>
#include <string>

#include "Command.h"
#include "archive/ZipMgr.h"
#include "core/Text.h"
#include "ui/UI.h"

namespace {

// Right-aligns v in `width` columns: 1234 in 10 gets six spaces. A longer number is written whole,
// and width 0 means no padding. The buffer holds the 20 digits of the largest uint64_t.
void AppendNum(std::string& out, uint64_t v, int width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int pad = width - int(r.ptr - buf); pad > 0; --pad) out += ' ';
  out.append(buf, r.ptr);
}

// Writes exactly two digits, with a leading zero: 7 gives "07". Higher digits are dropped.
void Append2(std::string& out, int v) {
  out += char('0' + (v / 10) % 10);
  out += char('0' + v % 10);
}

// A null result tells CmdList to print the method's number instead.
const char* MethodName(unsigned method) {
  switch (method) {
    case 0: return "Stored";
    case 8: return "Defl";
    case 9: return "Defl64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstd";
    case 99: return "AES";
    default: return nullptr;
  }
}

int CmdList(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quillon-zip list ARCHIVE\n");
    return qzip::kExitUsage;
  }
  TZipManager zip;
  zip.SetUnattended(true);
  // Set before the archive is named, so that messages raised while it loads reach the standard
  // error and stay out of the listing.
  zip.OnMessage = [](TCustomZipManager*, int code, const String& msg) {
    const std::string text = ToUtf8(msg);
    if (code != 0)
      std::fprintf(stderr, "quillon-zip: [%d] %s\n", code, text.c_str());
    else
      std::fprintf(stderr, "quillon-zip: %s\n", text.c_str());
  };
  zip.SetZipFileName(FromUtf8(args[0]));

  std::string out;
  // The size is tested only after a whole row is appended, so the extra 4096 bytes leave room for
  // the row that crosses the limit.
  out.reserve((1u << 20) + 4096);  // flushed at 1 MiB
  out += "    Length       Size Method   CRC-32   Date       Time     E Name\n";
  const uint8_t hex[] = "0123456789ABCDEF";
  for (int i = 0; i < zip.Count(); ++i) {
    TZMDirEntry* e = zip.DirEntry(i);
    if (!e) continue;
    AppendNum(out, uint64_t(e->UncompressedSize()), 10);
    out += ' ';
    AppendNum(out, uint64_t(e->CompressedSize()), 10);
    out += ' ';
    const char* method = MethodName(e->CompressionMethod());
    std::string m = method ? method : std::to_string(e->CompressionMethod());
    // Pads to six columns; taking the larger size keeps a longer text from being cut.
    m.resize(std::max<size_t>(m.size(), 6), ' ');
    out += m;
    out += ' ';
    const uint32_t crc = e->CRC32();
    // Highest four bits first, which gives eight digits with leading zeros.
    for (int s = 28; s >= 0; s -= 4) out += char(hex[(crc >> s) & 0xF]);
    out += ' ';
    const uint32_t dt = e->DateTime();
    // For 0x59216000 the date half 0x5921 holds 44, 9 and 1, so 2024-09-01, and the time half
    // 0x6000 gives 12:00:00.
    const uint32_t date = dt >> 16, time = dt & 0xFFFF;
    AppendNum(out, 1980 + (date >> 9), 4);
    out += '-';
    Append2(out, int((date >> 5) & 0x0F));
    out += '-';
    Append2(out, int(date & 0x1F));
    out += ' ';
    Append2(out, int(time >> 11));
    out += ':';
    Append2(out, int((time >> 5) & 0x3F));
    out += ':';
    // DOS time counts seconds in steps of two, so odd seconds never appear.
    Append2(out, int((time & 0x1F) * 2));
    out += e->Encrypted() ? " * " : " - ";
    out += ToUtf8(e->FileName());
    out += '\n';
    if (out.size() > (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  out += "Count: ";
  AppendNum(out, uint64_t(zip.Count()), 0);
  out += "  DirOnlyCnt: ";
  AppendNum(out, uint64_t(zip.DirOnlyCnt()), 0);
  out += '\n';
  // Writes the rows since the last flush with the totals. The error is looked at afterwards, so
  // whatever was listed is still printed.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  const int err = zip.ErrCode();
  if (err == 0) return qzip::kExitOk;
  qzip::PrintError(err, ToUtf8(zip.ErrMessage()));
  return qzip::kExitArchive;
}

}  // namespace

ZIP_COMMAND("list", "ARCHIVE",
            "lists the entries of an archive (name, sizes, method, CRC, date, encrypted)", CmdList);
