// Protected program folders, with a platform double that says what may be written, whether the
// process is elevated and what the user answers to the consent prompt. Its elevated start runs
// the elevated copy in this process (a second window on its own scripted front end), so the
// events of both copies land in one list, in order: who takes the lock, who starts velmo.exe.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "HostShell.h"
#include "TempDir.h"
#include "TestServer.h"
#include "app/Elevation.h"
#include "app/ExitStatus.h"
#include "app/InstallTransaction.h"
#include "app/UFrmAtual.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "ui/scripted/ScriptedUI.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// The %s is a marker that VelmoIni fills in, not a printf format. The lines around Update let a
// comparison of the whole text also show that the rest of velmo.ini was left alone.
const std::string kIni = "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=%s\r\nSerie=1\r\n";
std::string VelmoIni(const std::string& update) {
  std::string s = kIni;
  // VelmoIni("UNPACK") yields the line Update=UNPACK. The marker must stay in kIni: without it
  // find gives npos and replace throws.
  return s.replace(s.find("%s"), 2, update);
}

// A name below the program folder as the updater builds it, with this system's separator.
String Below(const String& folder, std::u16string name) {
  // The unwritable sets are searched by exact string, so a path with the wrong separator would
  // never match and the double would treat it as writable. The folder must already end with its
  // separator, since none is added.
  for (char16_t& c : name)
    if (c == u'/') c = platform::PathDelim;
  return folder + name;
}

// One object plays the platform for both copies, and InCopy says which of them is calling. It
// changes the permission answers and the name in each event. Calls not overridden, and permission
// checks that are not refused here, go to the default platform and work on real files in the
// temporary folders.
class TElevationEnv : public platform::EnvWrapper {
 public:
  TElevationEnv(String folder, String state)
      : EnvWrapper(platform::Env::Default()), Folder(std::move(folder)), State(std::move(state)) {}
  String ExecutablePath() override { return Folder + u"atualizador"; }
  // The clock is simulated: Sleep only moves Now forward, so waits and timeouts that use these two
  // calls pass at once. Now is not reset between runs.
  uint64_t TickCountMs() override { return Now; }
  void Sleep(unsigned ms) override { Now += ms; }
  String UserStateFolder() override { return State; }
  // Only the file name is recorded and success is reported. Nothing is launched, which matters
  // because velmo.exe is a few bytes of text in these tests.
  int ShellOpen(const String& target, const String&, const String&, int) override {
    Events.push_back(Who() + "starts " + ToUtf8(platform::ExtractFileName(target)));
    return 0;
  }
  int OpenFile(const String& path, platform::TAccess access, platform::TShare share,
               platform::TCreate create, std::unique_ptr<platform::TFileHandle>& file) override {
    // The event is recorded before the open is tried, so it means an attempt. An updater that
    // finds the lock held by another still leaves "takes the lock" in the list.
    if (platform::ExtractFileName(path) == install::kLockName)
      Events.push_back(Who() + "takes the lock");
    return EnvWrapper::OpenFile(path, access, share, create, file);
  }
  // The elevated copy may write everything.
  int CheckFolderWrite(const String& folder) override {
    // The refusal exists only in this answer; the real folder stays writable. A listed folder
    // blocks just itself: with only Bin/ listed, the check of the program folder still goes to the
    // real platform.
    if (!InCopy && UnwritableFolders.count(folder)) return platform::kErrorAccessDenied;
    return EnvWrapper::CheckFolderWrite(folder);
  }
  int CheckReplaceAccess(const String& path) override {
    if (!InCopy && UnwritableFiles.count(path)) return platform::kErrorAccessDenied;
    return EnvWrapper::CheckReplaceAccess(path);
  }
  bool IsElevated() override { return InCopy || Elevated; }
  // The call is synchronous, like a start that waits for the child to end: the copy runs to its
  // end inside the first updater's own run. The request is recorded before Answer is looked at, so
  // a refused request counts as asked, and a refusal leaves exitCode untouched.
  int RunElevated(const String& program, const String& parameters, uint32_t& exitCode) override {
    Events.push_back("updater asks for elevation");
    Started.push_back(program + u" " + parameters);
    if (Answer != 0) return Answer;
    InCopy = true;
    {
      // The inner block ends the copy's form and front end while InCopy is still true, so whatever
      // they do on destruction is credited to the copy and not to the waiting updater.
      ui::TScriptedUI copyUI;
      copyUI.SetTitle(u"Quillon");
      ui::ScopedUI scoped(copyUI);
      TFrmAtual copy;
      // The role comes from the parameters the updater really passed, so a wrong switch would make
      // this form behave as an ordinary updater and show up in the events. It has to be set before
      // Run.
      copy.ElevatedCopy = elevation::IsElevatedCopy({parameters});
      copyUI.Run();
      // A process hands its parent a single number, so the copy's status and whether the main
      // application is due are folded into one exit code, from which the waiting updater works out
      // both.
      exitCode = elevation::ElevatedCopyExitCode(copy.ExitCode, copy.MainApplicationDue);
      CopyDialogs = copyUI.Dialogs.size();
    }
    InCopy = false;
    return 0;
  }
  std::string Who() const { return InCopy ? "elevated copy " : "updater "; }

  String Folder, State;
  uint64_t Now = 0;
  std::set<String> UnwritableFolders, UnwritableFiles;
  bool Elevated = false;
  int Answer = 0;  // what the elevated start answers: 0 (consent), 1223 (refused), ...
  bool InCopy = false;
  std::vector<std::string> Events;
  std::vector<String> Started;
  size_t CopyDialogs = 0;
};

// The constructor lays out a program folder with the old version and an atualizador.ini that
// points to the local server and its keys. It writes no velmo.ini: each test does, and its Update
// value picks the phase, UNPACK to install the package already in the folder, UPDATE to download
// one.
class Elevation : public ::testing::Test {
 protected:
  Elevation() : FEnv(FDir.Path(), FState.Path()), FScopedEnv(FEnv) {
    const auto& pki = server_test::Pki();
    WriteFileBytes(FDir / u"atualizador.ini", "[Servidor]\r\nDownload=" + FServer.Base() +
                                                  "\r\nCertificadosCA=" + pki.CaPem +
                                                  "\r\nChavePublica=" + pki.PublicKey + "\r\n");
    WriteFileBytes(FDir / u"velmo.exe", "old");
    std::filesystem::create_directories(ToUtf8(FDir / u"Bin"));
    WriteFileBytes(FDir / u"Bin/nfe.dll", "old dll");
  }
  // A package of `files`, signed for `version`, in the work folder.
  std::string MakePackage(const std::map<std::string, std::string>& files,
                          const std::string& version = "1.0.0.0") {
    const std::string src = FWork.Native() + "src/", zip = FWork.Native() + "quillon.zip";
    // Both leftovers must go first. Files of an earlier package would be packed again, and zip
    // adds to an existing archive instead of starting a new one.
    std::filesystem::remove_all(src);
    std::filesystem::remove(zip);
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories(std::filesystem::path(src + name).parent_path());
      server_test::WriteFile(src + name, bytes);
    }
    auto host = [](const std::string& path) {
      return testing_support::ShellQuote(testing_support::HostPath(FromUtf8(path)));
    };
    server_test::Run("cd " + host(src) + " && zip -q -r -X " + host(zip) + " .");
    server_test::SignFile(zip, server_test::Pki().SecretKey, false, "quillon " + version);
    return zip;
  }
  // Puts the package and its signature where a finished download would leave them, so an install
  // can run without the server.
  void PutPackage(const std::string& zip) {
    WriteFileBytes(FDir / u"quillon.zip", server_test::ReadFile(zip));
    WriteFileBytes(FDir / u"quillon.zip.minisig", server_test::ReadFile(zip + ".minisig"));
  }
  void Serve(const std::string& zip) {
    FServer.Route("/download/quillon.zip", {200, server_test::ReadFile(zip)});
    FServer.Route("/download/quillon.zip.minisig", {200, server_test::ReadFile(zip + ".minisig")});
  }
  // Each call stands for a new start of the program, with a fresh form and front end. The recorded
  // events are cleared, so checks see the last run only, while Answer, Elevated and the unwritable
  // sets stay as the test left them. FUI outlives the call so that its dialogs can be read
  // afterwards.
  void RunUpdater() {
    FUI = std::make_unique<ui::TScriptedUI>();
    FUI->SetTitle(u"Quillon");
    ui::ScopedUI scoped(*FUI);
    FEnv.Events.clear();
    FEnv.Started.clear();
    FEnv.CopyDialogs = 0;
    TFrmAtual form;
    FUI->Run();
    FExitCode = form.ExitCode;
  }
  std::string Ini() { return ReadFileBytes(FDir / u"velmo.ini"); }
  bool Exists(StringView name) { return platform::Env::Default().FileExists(FDir / name); }
  String DialogText(size_t i) { return FUI->Dialogs.at(i).Request.Text; }
  // The program folder's files and their contents, the updater's log (one entry per start) left
  // out.
  std::map<std::string, std::string> ProgramFiles() {
    auto files = testing_support::FolderContents(FDir.Path());
    files.erase("atualizador.log");
    return files;
  }

  // The order of these members matters: FEnv takes the paths of FDir and FState, and FScopedEnv
  // refers to FEnv. Destruction runs backwards, so the scope ends before the platform double and
  // the folders go.
  TTempDir FDir, FWork, FState;
  server_test::TTestServer FServer;
  TElevationEnv FEnv;
  platform::ScopedEnv FScopedEnv;
  std::unique_ptr<ui::TScriptedUI> FUI;
  int FExitCode = -1;
};

using TEvents = std::vector<std::string>;

TEST_F(Elevation, AnInstallThatCannotWriteRunsInTheElevatedCopyAndTheUpdaterStartsTheProgram) {
  const std::string zip = MakePackage(
      {{"velmo.exe", "new"}, {"Bin/nfe.dll", "new dll"}, {"Schemas/Novo/nfe.xsd", "xsd"}});
  struct Case {
    const char* name;
    std::set<String> folders, files;
    TEvents events;
    bool elevated = false;
  } cases[] = {
      {"everything writable", {}, {}, {"updater takes the lock", "updater starts velmo.exe"}},
      {"already elevated: nothing to ask, the phase runs as it always did",
       {FDir.Path()},
       {},
       {"updater takes the lock", "updater starts velmo.exe"},
       true},
      {"program folder",
       {FDir.Path()},
       {},
       {"updater asks for elevation", "elevated copy takes the lock", "updater starts velmo.exe"}},
      {"velmo.ini only",
       {},
       {FDir / u"velmo.ini"},
       {"updater asks for elevation", "elevated copy takes the lock", "updater starts velmo.exe"}},
      {"one file the package replaces",
       {},
       {Below(FDir.Path(), u"Bin/nfe.dll")},
       {"updater asks for elevation", "elevated copy takes the lock", "updater starts velmo.exe"}},
      {"a subfolder that gets new files",
       {Below(FDir.Path(), u"Bin/")},
       {},
       {"updater asks for elevation", "elevated copy takes the lock", "updater starts velmo.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A finished case leaves new files, a changed velmo.ini and no package, so all of them are put
    // back before the next one.
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
    WriteFileBytes(FDir / u"velmo.exe", "old");
    WriteFileBytes(FDir / u"Bin/nfe.dll", "old dll");
    // With nfe.dll gone, the package's Bin/nfe.dll is a new file, so the right to write in Bin/
    // decides and not the right to replace a file.
    if (std::string(c.name) == "a subfolder that gets new files")
      std::filesystem::remove(ToUtf8(FDir / u"Bin/nfe.dll"));
    PutPackage(zip);
    FEnv.UnwritableFolders = c.folders;
    FEnv.UnwritableFiles = c.files;
    // The already elevated case still lists its program folder as unwritable, so the missing
    // request comes from IsElevated and not from a successful check.
    FEnv.Elevated = c.elevated;
    RunUpdater();
    EXPECT_EQ(FExitCode, kExitDone);
    EXPECT_EQ(FEnv.Events, c.events);
    // Started is empty when no elevation was asked for, which the events have already checked.
    // Otherwise it must hold exactly one command line, the updater's own path with /elevado.
    if (!FEnv.Started.empty()) {
      EXPECT_EQ(FEnv.Started, (std::vector<String>{FDir / u"atualizador /elevado"}));
    }
    EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "new");
    EXPECT_EQ(ReadFileBytes(FDir / u"Bin/nfe.dll"), "new dll");
    EXPECT_EQ(ReadFileBytes(FDir / u"Schemas/Novo/nfe.xsd"), "xsd");
    EXPECT_NE(Ini().find("AtualDataBase=1"), std::string::npos);
    EXPECT_FALSE(Exists(u"quillon.zip"));
    EXPECT_TRUE(FUI->Dialogs.empty());
    EXPECT_EQ(FEnv.CopyDialogs, 0u);
  }
}

TEST_F(Elevation, WithoutElevationNothingChangesAndTheOldProgramStarts) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}, {"Bin/nfe.dll", "new dll"}});
  struct Case {
    const char* name;
    int answer;
    TEvents events;
    const char16_t* why;
  } cases[] = {
      {"consent refused",
       platform::kErrorCancelled,
       {"updater asks for elevation", "updater starts velmo.exe"},
       u"a permissão de administrador foi recusada"},
      {"no elevated start on this system",
       platform::kErrorNotSupported,
       {"updater asks for elevation", "updater starts velmo.exe"},
       u"não pôde ser executado como administrador (erro de sistema 50)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
    PutPackage(zip);
    // Taken after velmo.ini and the package are in place, so the comparison covers them too. As
    // nothing may change, the second case needs no restoring of velmo.exe or nfe.dll.
    const auto before = ProgramFiles();
    // Only one file deep in the package is blocked, and the dialog has to name that very path.
    FEnv.UnwritableFiles = {Below(FDir.Path(), u"Bin/nfe.dll")};
    FEnv.Answer = c.answer;
    RunUpdater();
    EXPECT_EQ(FExitCode, kExitNotElevated);
    EXPECT_EQ(FEnv.Events, c.events) << "no lock taken, the main application started";
    EXPECT_EQ(ProgramFiles(), before) << "old version whole, package kept, Update as it was";
    ASSERT_EQ(FUI->Dialogs.size(), 1u);
    EXPECT_EQ(FUI->Dialogs[0].Request.Kind, ui::TMsgDlgType::mtError);
    EXPECT_NE(DialogText(0).find(u"não tem permissão para gravar em " +
                                 Below(FDir.Path(), u"Bin/nfe.dll")),
              String::npos)
        << ToUtf8(DialogText(0));
    EXPECT_NE(DialogText(0).find(c.why), String::npos) << ToUtf8(DialogText(0));
    EXPECT_NE(DialogText(0).find(u"Nada foi alterado"), String::npos);
  }
}

TEST_F(Elevation, TheElevatedCopysStatusIsTheUpdatersAndSaysWhetherTheProgramStarts) {
  // The long run of one letter compresses to a short stream, so a few overwritten bytes are enough
  // to ruin the file's content.
  std::string damaged = MakePackage({{"velmo.exe", std::string(50000, 'q') + "end"}});
  {
    std::string bytes = server_test::ReadFile(damaged);
    // A zip local header takes 30 bytes and the name velmo.exe 9 more, so the compressed data
    // starts at offset 39. Bytes 45 to 59 lie inside it, and the header and name stay whole.
    for (size_t i = 45; i < 60; ++i) bytes[i] = char(0xFF);
    server_test::WriteFile(damaged, bytes);
    // Signed again after the damage: the signature then matches, and the failure comes while
    // unpacking, not from the signature check.
    server_test::SignFile(damaged, server_test::Pki().SecretKey, false, "quillon 1.0.0.0");
  }
  FEnv.UnwritableFolders = {FDir.Path()};

  // The install fails in the elevated copy and is undone: the old program starts.
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  PutPackage(damaged);
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitInstallFailed);
  EXPECT_EQ(FEnv.Events, (TEvents{"updater asks for elevation", "elevated copy takes the lock",
                                  "updater starts velmo.exe"}));
  EXPECT_GE(FEnv.CopyDialogs, 1u) << "the elevated copy shows its own errors";
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "old");

  // Another updater holds the lock: the elevated copy ends at once, and nothing is started,
  // as for any updater that finds the lock taken. The waiting updater never took the lock, so
  // it could not block its own elevated copy.
  install::TInstanceLock running;
  // Held until the test ends. The next run needs no new setup, because the undone install left the
  // package and Update=UNPACK in place.
  ASSERT_EQ(running.Acquire(FDir.Path()), 0);
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitAlreadyRunning);
  EXPECT_EQ(FEnv.Events, (TEvents{"updater asks for elevation", "elevated copy takes the lock"}));
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
}

TEST_F(Elevation, ADownloadThatCannotWriteAsksOncePerRelease) {
  // The release already asked about is remembered in the user's state folder, which stays writable
  // when the program folder is not.
  const String stateFile = FState / u"Quillon/atualizador.ini";
  Serve(MakePackage({{"velmo.exe", "new"}}, "4.2.1.0"));
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  FEnv.UnwritableFolders = {FDir.Path()};
  FEnv.Answer = platform::kErrorCancelled;
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitNotElevated);
  // Unlike a refused install, a refused download does not start velmo.exe.
  EXPECT_EQ(FEnv.Events, (TEvents{"updater asks for elevation"}));
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  EXPECT_NE(DialogText(0).find(u"recusada"), String::npos);
  EXPECT_FALSE(Exists(u"quillon.zip"));
  EXPECT_EQ(Ini(), VelmoIni("UPDATE"));
  // The version is stored although the answer was no; this record is what keeps the next two
  // starts quiet.
  EXPECT_NE(ReadFileBytes(stateFile).find("Versao=4.2.1.0"), std::string::npos);

  // The next starts offered the same release do not ask, and say nothing.
  for (int start = 0; start < 2; ++start) {
    // The answer is still a refusal, but empty events show that RunElevated was not even called.
    // The exit status goes on reporting the missing permission.
    RunUpdater();
    EXPECT_EQ(FExitCode, kExitNotElevated);
    EXPECT_TRUE(FEnv.Events.empty());
    EXPECT_TRUE(FUI->Dialogs.empty());
  }

  // A new release is asked about again; with consent the elevated copy downloads it.
  Serve(MakePackage({{"velmo.exe", "newer"}}, "4.2.2.0"));
  FEnv.Answer = 0;
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDone);
  EXPECT_EQ(FEnv.Events, (TEvents{"updater asks for elevation", "elevated copy takes the lock"}))
      << "nobody starts the main application after a download";
  EXPECT_TRUE(Exists(u"quillon.zip"));
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
  EXPECT_NE(ReadFileBytes(stateFile).find("Versao=4.2.2.0"), std::string::npos);

  // Nothing is asked when the download could not happen anyway: it fails as a download does.
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  FServer.Route("/download/quillon.zip.minisig", {404, ""});
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDownloadFailed);
  EXPECT_TRUE(FEnv.Events.empty());
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  EXPECT_NE(DialogText(0).find(u"404"), String::npos);
}

}  // namespace
