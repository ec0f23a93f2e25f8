// Entry names that Windows resolves to something other than a file of that name: device names in
// the forms beyond CON or LPT1 alone, and the 8.3 short names of files and folders already in
// the destination. On Windows (here: under Wine) each is refused with 26 before anything is
// written, so no device is opened and no file is deleted or replaced, whatever -o and -x say. On
// Linux they are ordinary names and are extracted as such.
#include <gtest/gtest.h>

#include "ShortName.h"
#include "archive/ZipMgr.h"
#include "core/Text.h"
#include "extract_support.h"
#include "platform/Env.h"

namespace {

using namespace extract_test;

// Whether this system resolves these names (Windows, where "\" separates folders).
bool WindowsNames() { return platform::PathDelim == u'\\'; }

String U(const fs::path& p) { return FromUtf8(p.string()); }

// The problem list with "/" between folders, whichever separator the system shows.
std::map<std::string, int> Problems(TZipManager& zm) {
  std::map<std::string, int> out;
  for (const auto& [shown, id] : ProblemList(zm)) {
    std::string name = shown;
    for (auto& c : name)
      if (c == '\\') c = '/';
    out[name] = id;
  }
  return out;
}

// Extracts `archive` into `dest` as the command does with -o, leaving out `exclude` (-x).
struct TRun {
  TRun(const fs::path& archive, const fs::path& dest, const std::vector<String>& exclude) {
    zm.SetUnattended(true);
    zm.SetZipFileName(U(archive));
    zm.SetExtrOptions(TZMExtrOpts{ExtrDirNames, ExtrForceDirs, ExtrOverWrite});
    zm.SetExtrBaseDir(U(dest));
    for (const String& x : exclude) zm.FSpecArgsExcl().Add(x);
    Result = zm.Extract();
  }
  TZipManager zm;
  int Result = -1;
};

// Stored names of MS-DOS hosts decode through code page 850: 0xFB is "¹", 0xFD "²", 0xFC "³".
struct TDeviceCase {
  const char* Stored;
  const char* OnLinux;  // the file Linux writes (UTF-8, "/" between folders)
};

const TDeviceCase kDeviceCases[] = {
    {"COM1 .txt", "COM1 .txt"},
    {"LPT1 .log", "LPT1 .log"},
    {"AUX .c", "AUX .c"},
    {"PRN .x", "PRN .x"},
    {"NUL .txt", "NUL .txt"},
    {"CON .txt", "CON .txt"},
    {"com9 .x.y", "com9 .x.y"},
    {"sub/COM1 .txt", "sub/COM1 .txt"},
    {"sub/deeper/nul  .log", "sub/deeper/nul  .log"},
    {"CONIN$", "CONIN$"},
    {"conout$", "conout$"},
    {"CONIN$.txt", "CONIN$.txt"},
    {"COM0", "COM0"},
    {"lpt0.dat", "lpt0.dat"},
    {"COM\xFB.txt", "COM\u00B9.txt"},
    {"lpt\xFD", "lpt\u00B2"},
    {"COM\xFC .log", "COM\u00B3 .log"},
    {"COM1 .d/inside.txt", "COM1 .d/inside.txt"},  // a device form as a folder
};

TEST(ExtractAliases, DeviceForms) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  WriteFile(dest / "keep.txt", "old");
  std::vector<TZipItem> items;
  for (const auto& c : kDeviceCases) items.push_back({c.Stored, "payload"});
  items.push_back({"ok.txt", "ok"});
  WriteFile(tmp.Path / "d.zip", BuildZip(items));
  TRun run(tmp.Path / "d.zip", dest, {});
  EXPECT_EQ(run.Result, 0);
  const auto skipped = Problems(run.zm);
  std::map<std::string, std::string> want{{"keep.txt", "old"}, {"ok.txt", "ok"}};
  if (WindowsNames()) {
    EXPECT_EQ(skipped.size(), std::size(kDeviceCases));
    for (const auto& [name, id] : skipped) EXPECT_EQ(id, ZS_InvalidFileName) << name;
    EXPECT_FALSE(fs::exists(dest / "sub"));  // refused before any folder was made
  } else {
    EXPECT_TRUE(skipped.empty());
    for (const auto& c : kDeviceCases) want[c.OnLinux] = "payload";
  }
  EXPECT_EQ(Tree(dest), want);
}

// The files and folders the destination holds before each run.
void MakeDestination(const fs::path& dest) {
  WriteFile(dest / "atualizador.exe", "old program");
  WriteFile(dest / "configuracoes" / "velmo.ini", "old settings");
  WriteFile(dest / "notas~fiscais.txt", "old notes");
}

std::map<std::string, std::string> DestinationAsMade() {
  return {{"atualizador.exe", "old program"},
          {"configuracoes/velmo.ini", "old settings"},
          {"notas~fiscais.txt", "old notes"}};
}

TEST(ExtractAliases, ShortNamesOfExistingFiles) {
  TTempDir tmp;
  const fs::path probe = tmp.Path / "probe";
  MakeDestination(probe);
  // The names this system gives; on Linux the form real Windows volumes give, ordinary here.
  String program = testing_support::ShortName(U(probe / "atualizador.exe"));
  String folder = testing_support::ShortName(U(probe / "configuracoes"));
  if (WindowsNames() && (program.empty() || folder.empty()))
    GTEST_SKIP() << "this volume keeps no short names";
  if (!WindowsNames()) {
    program = u"ATUALI~1.EXE";
    folder = u"CONFIG~1";
  }
  const std::string programAlias = ToUtf8(program), folderAlias = ToUtf8(folder);
  struct {
    std::string Stored;
    std::vector<String> Exclude;
  } cases[] = {
      {programAlias, {}},
      {programAlias, {u"atualizador.exe"}},
      {folderAlias + "/velmo.ini", {}},
      {folderAlias + "/velmo.ini", {u"configuracoes\\*"}},
      {folderAlias + "/new.dll", {}},  // a new file inside the folder under its other name
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored + (c.Exclude.empty() ? "" : " -x " + ToUtf8(c.Exclude[0])));
    const fs::path dest = tmp.Path / ("out" + std::to_string(n++));
    MakeDestination(dest);
    WriteFile(tmp.Path / "a.zip", BuildZip({{c.Stored, "new"}, {"ok.txt", "ok"}}));
    TRun run(tmp.Path / "a.zip", dest, c.Exclude);
    EXPECT_EQ(run.Result, 0);
    auto want = DestinationAsMade();
    want["ok.txt"] = "ok";
    if (WindowsNames()) {
      EXPECT_EQ(Problems(run.zm), (std::map<std::string, int>{{c.Stored, ZS_InvalidFileName}}));
    } else {
      EXPECT_TRUE(Problems(run.zm).empty());
      want[c.Stored] = "new";
    }
    EXPECT_EQ(Tree(dest), want);
  }
}

// A long name that holds a "~" is no short name: the existing file of that very name is
// replaced, a new one is written.
TEST(ExtractAliases, LongNamesWithATildeAreOrdinary) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  MakeDestination(dest);
  WriteFile(tmp.Path / "t.zip",
            BuildZip({{"notas~fiscais.txt", "new notes"}, {"configuracoes/~backup~/a.ini", "a"}}));
  TRun run(tmp.Path / "t.zip", dest, {});
  EXPECT_EQ(run.Result, 0);
  EXPECT_TRUE(Problems(run.zm).empty());
  auto want = DestinationAsMade();
  want["notas~fiscais.txt"] = "new notes";
  want["configuracoes/~backup~/a.ini"] = "a";
  EXPECT_EQ(Tree(dest), want);
}

}  // namespace
