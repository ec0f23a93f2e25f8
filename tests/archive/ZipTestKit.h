// Test helpers for the archive component: a small writer of crafted archives, a temporary
// folder, and a component wired to a scripted user interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostShell.h"
#include "TempDir.h"
#include "archive/ZMCrc32.h"
#include "archive/ZipMgr.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "ui/scripted/ScriptedUI.h"

namespace ziptest {

inline void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

// One extra-field block.
inline std::string Extra(uint16_t tag, const std::string& data) {
  std::string s;
  Put16(s, tag);
  Put16(s, uint32_t(data.size()));
  return s + data;
}
// A Unicode Path (or Comment) block for `raw` holding `utf8`; `crc` overrides the check value.
inline std::string UnicodeBlock(uint16_t tag, const std::string& raw, const std::string& utf8,
                                int64_t crc = -1) {
  std::string d(1, '\x01');
  Put32(d, crc >= 0 ? uint32_t(crc) : ZMCrc32(0, raw.data(), raw.size()));
  return Extra(tag, d + utf8);
}

struct TEntrySpec {
  std::string Name;
  std::string Data;  // stored
  uint16_t MadeBy = 0x031E;
  uint16_t Needed = 20;
  uint16_t Flag = 0;
  std::string CentralExtra;
  std::string Comment;
  uint32_t CSizeField = 0xFFFFFFFE;  // 0xFFFFFFFE = the real size
  uint32_t USizeField = 0xFFFFFFFE;
  uint32_t DosTime = 0x5A8C6000;  // 2025-04-12 12:00:00
};

// Builds an archive of stored entries: local headers and data, central directory, end record.
struct TZipBuilder {
  std::vector<TEntrySpec> Entries;
  std::string Prefix;         // bytes before the archive (a stub)
  bool AdjustOffsets = true;  // offsets count the stub
  std::string Comment;
  int64_t CommentLenField = -1;  // overrides the stored comment length
  std::string Trailer;           // bytes after the comment
  int64_t TotalEntriesField = -1;
  int64_t CentralSizeField = -1;
  bool Zip64EOC = false;  // write a Zip64 end record and locator

  TZipBuilder& Add(TEntrySpec e) {
    Entries.push_back(std::move(e));
    return *this;
  }

  std::string Build() const {
    std::string body, central;
    const uint32_t base = AdjustOffsets ? uint32_t(Prefix.size()) : 0;
    for (const TEntrySpec& e : Entries) {
      const uint32_t offset = base + uint32_t(body.size());
      const uint32_t crc = ZMCrc32(0, e.Data.data(), e.Data.size());
      Put32(body, 0x04034B50);
      Put16(body, e.Needed);
      Put16(body, e.Flag);
      Put16(body, 0);
      Put32(body, e.DosTime);
      Put32(body, crc);
      Put32(body, uint32_t(e.Data.size()));
      Put32(body, uint32_t(e.Data.size()));
      Put16(body, uint32_t(e.Name.size()));
      Put16(body, 0);
      body += e.Name + e.Data;
      Put32(central, 0x02014B50);
      Put16(central, e.MadeBy);
      Put16(central, e.Needed);
      Put16(central, e.Flag);
      Put16(central, 0);
      Put32(central, e.DosTime);
      Put32(central, crc);
      Put32(central, e.CSizeField == 0xFFFFFFFE ? uint32_t(e.Data.size()) : e.CSizeField);
      Put32(central, e.USizeField == 0xFFFFFFFE ? uint32_t(e.Data.size()) : e.USizeField);
      Put16(central, uint32_t(e.Name.size()));
      Put16(central, uint32_t(e.CentralExtra.size()));
      Put16(central, uint32_t(e.Comment.size()));
      Put16(central, 0);
      Put16(central, 0);
      Put32(central, e.Name.empty() || e.Name.back() != '/' ? 0x20 : 0x10);
      Put32(central, offset);
      central += e.Name + e.CentralExtra + e.Comment;
    }
    std::string out = Prefix + body;
    const uint32_t cdOffset = base + uint32_t(body.size());
    const uint32_t count = uint32_t(Entries.size());
    const uint32_t cdSize =
        CentralSizeField >= 0 ? uint32_t(CentralSizeField) : uint32_t(central.size());
    out += central;
    if (Zip64EOC) {
      const uint64_t z64at = base + body.size() + central.size();
      Put32(out, 0x06064B50);
      Put64(out, 44);
      Put16(out, 45);
      Put16(out, 45);
      Put32(out, 0);
      Put32(out, 0);
      Put64(out, count);
      Put64(out, count);
      Put64(out, cdSize);
      Put64(out, cdOffset);
      Put32(out, 0x07064B50);
      Put32(out, 0);
      Put64(out, z64at);
      Put32(out, 1);
    }
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    const uint32_t total = TotalEntriesField >= 0 ? uint32_t(TotalEntriesField) : count;
    Put16(out, Zip64EOC ? 0xFFFF : total);
    Put16(out, Zip64EOC ? 0xFFFF : total);
    Put32(out, Zip64EOC ? 0xFFFFFFFF : cdSize);
    Put32(out, Zip64EOC ? 0xFFFFFFFF : cdOffset);
    Put16(out, CommentLenField >= 0 ? uint32_t(CommentLenField) : uint32_t(Comment.size()));
    return out + Comment + Trailer;
  }
};

// `name` with '/' between folders turned into the system's separator, as the component stores
// names and paths.
inline std::string NativeName(std::string name) {
  for (auto& c : name)
    if (c == '/') c = char(platform::PathDelim);
  return name;
}
// A stored name with '/' between folders whatever the system's separator, UTF-8.
inline std::string SlashedName(const String& name) {
  std::string s = ToUtf8(name);
  for (auto& c : s)
    if (c == char(platform::PathDelim)) c = '/';
  return s;
}

// A fresh folder under the temporary folder, removed afterwards; paths in UTF-8 with the
// system's separator.
class TTempDir {
 public:
  TTempDir() : FPath(ToUtf8(FDir.Path().substr(0, FDir.Path().size() - 1))) {}
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const {
    return FPath + char(platform::PathDelim) + NativeName(name);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    testing_support::WriteFileBytes(FromUtf8(File(name)), bytes);
    return File(name);
  }

 private:
  testing_support::TTempDir FDir;
  std::string FPath;
};

// A component with a scripted UI that records dialogs, messages and directory updates.
struct TZipFixture {
  ui::TScriptedUI Ui;
  ui::ScopedUI Scope{Ui};
  TZipManager Zip;
  std::vector<std::pair<int, String>> Messages;
  int DirUpdates = 0;

  TZipFixture() {
    Ui.SetTitle(u"Quillon");
    Zip.OnMessage = [this](TCustomZipManager*, int code, const String& msg) {
      Messages.emplace_back(code, msg);
    };
    Zip.OnDirUpdate = [this](TCustomZipManager*) { ++DirUpdates; };
  }
  void Load(const std::string& path) { Zip.SetZipFileName(FromUtf8(path)); }
  int CountCode(int id) const {
    int n = 0;
    for (const auto& m : Messages) n += m.first == id;
    return n;
  }
  // The entries' names, with '/' between folders.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < Zip.Count(); ++i) out.push_back(SlashedName(Zip.DirEntry(i)->FileName()));
    return out;
  }
};

// True when a program can be run (the Info-ZIP peers are optional on a build machine).
inline bool HaveProgram(const char* name) { return testing_support::HostHasTool(name); }

}  // namespace ziptest
