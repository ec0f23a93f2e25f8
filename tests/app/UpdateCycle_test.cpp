// The update cycle on the scripted front end: both phases against a real HTTPS server, and the
// install phase's failure paths, with the waits and the shell faked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "HostShell.h"
#include "TempDir.h"
#include "TestServer.h"
#include "TestSquid.h"
#include "app/ExitStatus.h"
#include "app/InstallTransaction.h"
#include "app/UFrmAtual.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "ui/scripted/ScriptedUI.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// The main application's configuration, with keys of its own that must survive every run.
const std::string kVelmoIni =
    "; Quillon\r\n[Parceiro]\r\nNome=Acme\r\n\r\n[Sistema]\r\nVersao=4.2.0.0\r\nUpdate=%s\r\n"
    "Serie=1\r\n\r\n[Banco]\r\nServidor=localhost\r\nPorta=3050\r\n";

// The template is copied first, so the constant keeps its "%s" for the next call. Only that first
// "%s" is replaced: "UPDATE" gives the line "Update=UPDATE", and an empty string leaves the key
// present with no value.
std::string VelmoIni(const std::string& update) {
  std::string s = kVelmoIni;
  return s.replace(s.find("%s"), 2, update);
}

// The updater installed in a scratch folder; time moves only when it sleeps, and the shell's
// "open" is recorded instead of run.
class TCycleEnv : public platform::EnvWrapper {
 public:
  // The folder has to end with its separator, because the executable's path is made by plain
  // concatenation: folder plus "atualizador".
  explicit TCycleEnv(String folder)
      : EnvWrapper(platform::Env::Default()), Folder(std::move(folder)) {}
  String ExecutablePath() override { return Folder + u"atualizador"; }
  // The clock starts at 0 and advances only in Sleep, so a wait of 3000 ms costs no real time.
  // Neither the clock nor the list of sleeps is reset between runs of the same test.
  uint64_t TickCountMs() override { return Now; }
  void Sleep(unsigned ms) override {
    Now += ms;
    Sleeps.push_back(ms);
  }
  // The hook runs after a successful open, while the caller's handle is already held. A test can
  // therefore change the file on disk between the updater's open and its next step; a failed open
  // does not call the hook.
  int OpenFile(const String& path, platform::TAccess access, platform::TShare share,
               platform::TCreate create, std::unique_ptr<platform::TFileHandle>& file) override {
    const int err = EnvWrapper::OpenFile(path, access, share, create, file);
    if (err == 0 && AfterOpen) AfterOpen(path);
    return err;
  }
  // A nonzero answer from the fault hook is returned as the system error and the real rename is
  // not made, so the disk stays as it was before the call. With no hook, or with 0, the rename
  // goes through.
  int RenameFile(const String& from, const String& to, bool replace) override {
    if (RenameFault)
      if (int err = RenameFault(from, to)) return err;
    return EnvWrapper::RenameFile(from, to, replace);
  }
  int ShellOpen(const String& target, const String& params, const String& folder,
                int show) override {
    Opened.push_back({target, params, folder, show});
    return 0;
  }
  struct TOpen {
    String Target, Params, Folder;
    int Show;
  };
  std::function<void(const String&)> AfterOpen;
  // A system error code for a rename, or 0 to let it happen.
  std::function<int(const String& from, const String& to)> RenameFault;
  // Serves both as the place of the executable and, through it, as the program folder the updater
  // works in.
  String Folder;
  uint64_t Now = 0;
  std::vector<unsigned> Sleeps;
  std::vector<TOpen> Opened;
};

// Each test gets its own program folder, work folder and HTTPS server. The usual path is: write
// velmo.ini with a marker, put a package in the folder or on the server, call RunUpdater, then
// read the dialogs, the exit code and the files. RunUpdater may be called several times in one
// test; what one run leaves on disk is what the next one finds.
class UpdateCycle : public ::testing::Test {
 protected:
  UpdateCycle() : FEnv(FDir.Path()), FScopedEnv(FEnv) {
    const auto& pki = server_test::Pki();
    // The updater's own INI sends it to the test server, gives it the CA that signed the server's
    // certificate and names the public key that packages must be signed with. The text is kept in
    // FOwnIni so that tests can restore it or compare against it.
    FOwnIni = "[Servidor]\r\nDownload=" + FServer.Base() + "\r\nCertificadosCA=" + pki.CaPem +
              "\r\nChavePublica=" + pki.PublicKey + "\r\n";
    WriteFileBytes(FDir / u"atualizador.ini", FOwnIni);
  }
  // Every name in the program folder, the transaction's lock, the updater's INI, its log and
  // its trash (the old version, deleted at the next start) left out.
  std::set<std::string> FolderListing() {
    std::set<std::string> names;
    // rfind with position 0 finds the prefix only at the start of the name, so this skips the
    // trash folder and whatever is below it, while a name that merely contains the word elsewhere
    // stays in the list.
    for (const auto& entry : testing_support::FolderContents(FDir.Path()))
      if (entry.first.rfind(".quillon-trash", 0) != 0) names.insert(entry.first);
    names.erase(".quillon-lock");
    names.erase("atualizador.ini");
    names.erase("atualizador.log");
    return names;
  }

  // A package made by Info-ZIP from `files` (name -> contents), signed with `secretKey`.
  std::string MakePackage(const std::map<std::string, std::string>& files,
                          const std::string& secretKey = server_test::Pki().SecretKey) {
    // The source folder and the package have fixed names, so each call overwrites the package and
    // signature of the call before. A test that needs two packages at once must read or copy the
    // first before it makes the second.
    const std::string src = FWork.Native() + "src/";
    std::filesystem::remove_all(src);
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories(std::filesystem::path(src + name).parent_path());
      server_test::WriteFile(src + name, bytes);
    }
    const std::string zip = FWork.Native() + "quillon.zip";
    // Given an existing archive, zip adds to it instead of starting anew, and entries of the
    // previous package would survive in this one.
    std::filesystem::remove(zip);
    // Paths as the host's shell names them (under Wine, its own Unix paths).
    auto host = [](const std::string& path) {
      return testing_support::ShellQuote(testing_support::HostPath(FromUtf8(path)));
    };
    server_test::Run("cd " + host(src) + " && zip -q -r -X " + host(zip) + " .");
    server_test::SignFile(zip, secretKey);
    return zip;
  }
  // Puts a package (and its signature) in the program folder, as a finished download leaves it.
  void InstallPackage(const std::string& zip) {
    // copy_file throws when the target already exists, so a test that installs packages in a loop
    // needs the former one gone, either removed by the updater or by the test itself.
    std::filesystem::copy_file(zip, ToUtf8(FDir / u"quillon.zip"));
    std::filesystem::copy_file(zip + ".minisig", ToUtf8(FDir / u"quillon.zip.minisig"));
  }
  // Starts the updater on a fresh scripted front end and runs its message loop: the timer
  // starts the cycle; a failure no step handles goes to the default error box, as in the
  // program. Time is counted from the start of the cycle.
  void RunUpdater() {
    // A new front end for each run means that dialogs, events and progress values belong to the
    // last run only. It is a member and not a local so that tests can still read it after the run.
    FUI = std::make_unique<ui::TScriptedUI>();
    FUI->SetTitle(u"Quillon");
    ui::ScopedUI scoped(*FUI);
    FEnv.Opened.clear();
    // The form is created while the scripted front end is in place, and its exit code is copied
    // out before both go out of scope.
    TFrmAtual form;
    FUI->Run();
    FExitCode = form.ExitCode;
  }
  // The waits of the cycle (the loop's own wait for the 50 ms timer left out).
  std::vector<unsigned> CycleSleeps() {
    // The sleeps are told apart by length alone: a wait of exactly 50 ms inside the cycle would be
    // dropped as well. The list covers all runs of the test so far.
    std::vector<unsigned> s;
    for (unsigned ms : FEnv.Sleeps)
      if (ms != 50) s.push_back(ms);
    return s;
  }
  std::string Ini() { return ReadFileBytes(FDir / u"velmo.ini"); }
  bool Exists(StringView name) { return platform::Env::Default().FileExists(FDir / name); }

  std::string FOwnIni;
  // The order of these members matters. The server must exist before the constructor's body asks
  // for its address, and FEnv takes its folder from FDir. On the way out the order is reversed:
  // the scoped environment is taken down before the FEnv it refers to.
  TTempDir FDir, FWork;
  server_test::TTestServer FServer;
  TCycleEnv FEnv;
  platform::ScopedEnv FScopedEnv;
  std::unique_ptr<ui::TScriptedUI> FUI;
  // Stays at -1 until a run has ended, a value that cannot be mistaken for success.
  int FExitCode = -1;
};

TEST_F(UpdateCycle, AnyMarkerButUnpackRunsTheDownloadPhase) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}});
  FServer.Route("/download/quillon.zip", {200, server_test::ReadFile(zip)});
  FServer.Route("/download/quillon.zip.minisig", {200, server_test::ReadFile(zip + ".minisig")});
  // The comparison with the marker is exact: lower-case "unpack" counts as a download, just like
  // an empty value. From the second round on, the package of the round before is still in the
  // folder, so the download also has to cope with an existing file.
  for (const char* before : {"", "UPDATE", "unpack"}) {
    SCOPED_TRACE(before);
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni(before));
    RunUpdater();
    EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
    EXPECT_EQ(ReadFileBytes(FDir / u"quillon.zip"), server_test::ReadFile(zip));
    // The name in the hint is Nome from the [Parceiro] section of velmo.ini.
    EXPECT_EQ(FUI->TrayIcon.Hint, u"Fazendo atualizações do emissor Acme");
    EXPECT_TRUE(FUI->TrayIcon.Visible);
    EXPECT_FALSE(FUI->Window.Visible);
    EXPECT_TRUE(FUI->Dialogs.empty());
    EXPECT_TRUE(FUI->Terminated());
    EXPECT_EQ(FExitCode, 0);
    // The download phase only fetches and sets the marker; installing and starting the application
    // are left to the next start.
    EXPECT_TRUE(FEnv.Opened.empty());
  }
  // No key at all.
  WriteFileBytes(FDir / u"velmo.ini", "[Sistema]\r\n");
  // With the key missing, the run takes the download path as well and then adds the key to the
  // section that is already there.
  RunUpdater();
  EXPECT_EQ(Ini(), "[Sistema]\r\nUpdate=UNPACK\r\n");
}

TEST_F(UpdateCycle, AFailedDownloadChangesNothingShowsTheFailureAndEnds) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}});
  // Signed with a key that does not belong to the ChavePublica in the updater's INI, so the
  // signature is well formed but from the wrong signer.
  const std::string other = MakePackage({{"velmo.exe", "evil"}}, server_test::Pki().OtherSecretKey);
  struct Case {
    const char* name;
    server_test::TRoute package, signature;
  } cases[] = {
      {"error status", {404, "<html>not found</html>", "text/html"}, {404, ""}},
      {"missing signature", {200, server_test::ReadFile(zip)}, {404, ""}},
      {"another signer",
       {200, server_test::ReadFile(other)},
       {200, server_test::ReadFile(other + ".minisig")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A server per case keeps the routes of one case out of the next. Its address differs from
    // FServer's, which is why the updater's INI is written again below.
    server_test::TTestServer server;
    server.Route("/download/quillon.zip", c.package);
    server.Route("/download/quillon.zip.minisig", c.signature);
    WriteFileBytes(FDir / u"atualizador.ini",
                   "[Servidor]\r\nDownload=" + server.Base() +
                       "\r\nCertificadosCA=" + server_test::Pki().CaPem +
                       "\r\nChavePublica=" + server_test::Pki().PublicKey + "\r\n");
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
    RunUpdater();
    // The marker must stay as it was: had it become UNPACK, the next start would try to install a
    // package that was never accepted. The package file must be absent too, even in the cases
    // where the server did deliver its bytes.
    EXPECT_EQ(Ini(), VelmoIni("UPDATE"));
    EXPECT_FALSE(Exists(u"quillon.zip"));
    ASSERT_EQ(FUI->Dialogs.size(), 1u);
    EXPECT_EQ(FUI->Dialogs[0].Request.Kind, ui::TMsgDlgType::mtError);
    EXPECT_EQ(FUI->Dialogs[0].Request.Caption, u"Acme");
    EXPECT_EQ(FUI->Dialogs[0].Request.Text.substr(0, 6), u"Erro: ");
    EXPECT_EQ(FExitCode, 1);
  }
}

TEST_F(UpdateCycle, ASuccessfulInstallReplacesFilesResetsKeysAndStartsTheApplication) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  WriteFileBytes(FDir / u"keep.txt", "untouched");
  // Large enough for the progress bar to move between its two ends during extraction. The bytes
  // change with their position (0, 247, 238, 230 and so on), so a block that is shifted or missing
  // shows up in the comparison further down.
  std::string library(400000, '\0');
  for (size_t i = 0; i < library.size(); ++i) library[i] = char((i * 7919) >> 5);
  InstallPackage(MakePackage(
      {{"velmo.exe", "new velmo"}, {"Schemas/nfe_v4.00.xsd", "xsd"}, {"Bin/nfe.dll", library}}));
  RunUpdater();

  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "new velmo");
  EXPECT_EQ(ReadFileBytes(FDir / u"Schemas/nfe_v4.00.xsd"), "xsd");
  EXPECT_EQ(ReadFileBytes(FDir / u"keep.txt"), "untouched");
  EXPECT_FALSE(Exists(u"quillon.zip"));
  EXPECT_FALSE(Exists(u"quillon.zip.minisig"));
  std::string expected = VelmoIni("UPDATE");
  // The search finds the line end after "Serie=1"; adding 2 steps over that CR LF, so the new key
  // lands as the last line of [Sistema], before the blank line that separates it from [Banco].
  expected.insert(expected.find("\r\n\r\n[Banco]") + 2, "AtualDataBase=1\r\n");
  EXPECT_EQ(Ini(), expected);
  ASSERT_EQ(FEnv.Opened.size(), 1u);
  EXPECT_EQ(FEnv.Opened[0].Target, FDir / u"velmo.exe");
  EXPECT_EQ(FEnv.Opened[0].Show, 3) << "maximised";
  EXPECT_TRUE(FUI->Dialogs.empty());
  EXPECT_TRUE(FUI->Terminated());
  // Two waits of 3 s before the extraction; the bar ends at 97 and moves only forward.
  EXPECT_EQ(CycleSleeps(), (std::vector<unsigned>{3000, 3000}));
  ASSERT_FALSE(FUI->Window.ProgressValues.empty());
  EXPECT_EQ(FUI->Window.ProgressValues.front(), 20);
  EXPECT_EQ(FUI->Window.ProgressValues.back(), 97);
  // is_sorted accepts equal neighbours, so the bar may repeat a value but may not go back. The
  // check after it asks for at least one value strictly between 20 and 97, which a bar that only
  // jumped from start to end would not have.
  EXPECT_TRUE(std::is_sorted(FUI->Window.ProgressValues.begin(), FUI->Window.ProgressValues.end()));
  EXPECT_TRUE(std::any_of(FUI->Window.ProgressValues.begin(), FUI->Window.ProgressValues.end(),
                          [](int p) { return p > 20 && p < 97; }))
      << "the bar moves with the bytes written";
  EXPECT_EQ(ReadFileBytes(FDir / u"Bin/nfe.dll"), library);
  // The old version waits in the trash; the next start deletes it before anything else.
  EXPECT_TRUE(std::filesystem::exists(ToUtf8(FDir / u".quillon-trash")));
  EXPECT_TRUE(FUI->Window.Visible);
  EXPECT_FALSE(FUI->Window.Minimized);
  // Events of different kinds share one list; those that begin with "status: " are picked out and
  // the 8 characters of that prefix are cut off, leaving the texts in the order they were shown.
  const std::vector<String> statuses = [&] {
    std::vector<String> s;
    for (const String& e : FUI->Events)
      if (e.rfind(u"status: ", 0) == 0) s.push_back(e.substr(8));
    return s;
  }();
  EXPECT_EQ(statuses,
            (std::vector<String>{u"Instalando atualização . . .", u"Atualizando Sistema . . ."}));
}

TEST_F(UpdateCycle, AFailedInstallLeavesTheOldVersionWholeAndKeepsThePackage) {
  const std::string good = MakePackage({{"velmo.exe", "new"}});
  // The bytes are read now because the next MakePackage writes over the same file.
  const std::string goodBytes = server_test::ReadFile(good);
  const std::string goodSig = server_test::ReadFile(good + ".minisig");
  // A good entry first, then one whose compressed data is damaged, signed as it is: the first
  // one must not stay behind when the second fails.
  std::string damaged = MakePackage(
      {{"Novo/leiame.txt", "new file"}, {"velmo.exe", std::string(50000, 'q') + "end"}});
  {
    std::string bytes = server_test::ReadFile(damaged);
    // The first match is in the entry's local header, where the name is the last field before the
    // data, since zip -X leaves out the extra attributes. Adding the 9 characters of "velmo.exe"
    // gives the start of the compressed data. Fifteen bytes a little further in are overwritten
    // and none added, so the offsets in the archive's directory still hold.
    const size_t at = bytes.find("velmo.exe") + 9;  // the second entry's data
    for (size_t i = at + 10; i < at + 25; ++i) bytes[i] = char(0xFF);
    damaged = FWork.Native() + "damaged.zip";  // MakePackage reuses its own name
    server_test::WriteFile(damaged, bytes);
    // Signed after the damage, so the signature check passes and the failure comes from unpacking.
    server_test::SignFile(damaged, server_test::Pki().SecretKey);
  }
  const std::string notZip = FWork.Native() + "page.html";
  server_test::WriteFile(notZip, "<html>erro 500</html>");
  server_test::SignFile(notZip, server_test::Pki().SecretKey);
  const std::string emptyZip = FWork.Native() + "empty.zip";
  // A ZIP archive without entries is just its 22-byte end record: the 4 signature bytes followed
  // by 18 zero bytes for the counts, sizes, offset and comment length.
  server_test::WriteFile(emptyZip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  server_test::SignFile(emptyZip, server_test::Pki().SecretKey);
  const std::string unnamed = MakePackage({{"velmo.exe", "new"}});
  // The signature is valid for the file; only its comment lacks a version. The package is refused
  // all the same, because without a version it cannot be compared with the installed one.
  server_test::SignFile(unnamed, server_test::Pki().SecretKey, false, "pacote sem versão");

  const String undone = u"Erro: A atualização não foi instalada";
  struct Case {
    const char* name;
    std::string package, signature;  // empty package: none in the folder
    std::vector<String> dialogs;     // text prefixes, in order ("*" = the component's own)
    bool packageKept;
    // UNPACK makes the next start try the kept package again; UPDATE sends it to download a new
    // one, which is the only way forward when there is no package.
    const char* updateAfter;
    int status;
  } cases[] = {
      {"missing package",
       "",
       "",
       {u"Não foi possível localizar o arquivo.", u"Erro: Não tem arquivos para descompactar"},
       false,
       "UPDATE",
       kExitPackageMissing},
      {"not an archive",
       server_test::ReadFile(notZip),
       server_test::ReadFile(notZip + ".minisig"),
       {u"*", u"Erro: Não tem arquivos para descompactar"},
       true,
       "UNPACK",
       kExitInstallFailed},
      {"archive without entries",
       server_test::ReadFile(emptyZip),
       server_test::ReadFile(emptyZip + ".minisig"),
       {u"Erro: Não tem arquivos para descompactar"},
       true,
       "UNPACK",
       kExitInstallFailed},
      {"tampered package",
       goodBytes + "x",
       goodSig,
       {u"Erro: A assinatura"},
       true,
       "UNPACK",
       kExitPackageRefused},
      {"no signature", goodBytes, "", {u"Erro: A assinatura"}, true, "UNPACK", kExitPackageRefused},
      {"no version in the signature",
       server_test::ReadFile(unnamed),
       server_test::ReadFile(unnamed + ".minisig"),
       {u"Erro: Pacote de atualização recusado: a assinatura não informa a versão"},
       true,
       "UNPACK",
       kExitPackageRefused},
      {"damaged entry",
       server_test::ReadFile(damaged),
       server_test::ReadFile(damaged + ".minisig"),
       {u"*", undone},
       true,
       "UNPACK",
       kExitInstallFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
    WriteFileBytes(FDir / u"velmo.exe", "old");
    WriteFileBytes(FDir / u"atualizador.ini", FOwnIni);  // no attempts counted yet
    std::filesystem::remove(ToUtf8(FDir / u"quillon.zip"));
    std::filesystem::remove(ToUtf8(FDir / u"quillon.zip.minisig"));
    if (!c.package.empty()) {
      WriteFileBytes(FDir / u"quillon.zip", c.package);
      if (!c.signature.empty()) WriteFileBytes(FDir / u"quillon.zip.minisig", c.signature);
    }
    // Taken after the case's files are in place, so the package and its signature are part of what
    // must still be there afterwards. The files the updater may change on a failed run (lock, INI,
    // log, trash) are not in the listing.
    const std::set<std::string> before = FolderListing();
    RunUpdater();

    // The count is asserted, not just expected, because the loop below indexes the dialogs by the
    // case's list.
    ASSERT_EQ(FUI->Dialogs.size(), c.dialogs.size());
    for (size_t i = 0; i < c.dialogs.size(); ++i) {
      if (c.dialogs[i] == u"*") continue;
      EXPECT_EQ(FUI->Dialogs[i].Request.Text.substr(0, c.dialogs[i].size()), c.dialogs[i]);
    }
    EXPECT_EQ(FExitCode, c.status);
    EXPECT_EQ(Exists(u"quillon.zip"), c.packageKept);
    EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "old");
    EXPECT_EQ(Ini(), VelmoIni(c.updateAfter)) << "no AtualDataBase: nothing was installed";
    if (c.packageKept) {
      EXPECT_EQ(FolderListing(), before) << "nothing added, nothing left over";
    }
    ASSERT_EQ(FEnv.Opened.size(), 1u) << "the old version is started";
    EXPECT_EQ(FEnv.Opened[0].Target, FDir / u"velmo.exe");
    // The bar reaches its end value on failures as well, including the case with no package at
    // all.
    EXPECT_EQ(FUI->Window.ProgressValues.back(), 97);
    EXPECT_TRUE(FUI->Terminated());
  }
}

TEST_F(UpdateCycle, ThePackageIsDroppedAfterFailingOnThreeStarts) {
  std::string damaged = MakePackage({{"velmo.exe", std::string(50000, 'q') + "end"}});
  std::string bytes = server_test::ReadFile(damaged);
  // The archive holds one entry, so the positions are fixed: a 30-byte local header and the 9-byte
  // name put the data at offset 39, and bytes 45 to 59 lie inside the compressed stream.
  for (size_t i = 45; i < 60; ++i) bytes[i] = char(0xFF);
  server_test::WriteFile(damaged, bytes);
  server_test::SignFile(damaged, server_test::Pki().SecretKey);
  InstallPackage(damaged);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  // The updater's INI is left alone between the starts, so the failed attempts add up there.
  // Starts 1 and 2 keep the package and the UNPACK marker; start 3 removes the package, sets
  // UPDATE and ends with a status of its own.
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    RunUpdater();
    EXPECT_EQ(FExitCode, start < 3 ? kExitInstallFailed : kExitGaveUp);
    EXPECT_EQ(Exists(u"quillon.zip"), start < 3);
    EXPECT_EQ(Ini(), VelmoIni(start < 3 ? "UNPACK" : "UPDATE"));
  }
}

TEST_F(UpdateCycle, OlderPackagesAreRefusedAndEqualOnesInstalled) {
  struct Case {
    const char* installed;
    const char* offered;
    bool installs;
  } cases[] = {
      {"4.2.1.0", "4.2.0.9", false}, {"4.10.0.0", "4.9.9.9", false}, {"4.2.1.0", "4.2.1.0", true},
      {"4.2.1.0", "4.2.1.1", true},  {"4.2.1", "4.2.1.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " <- " + c.offered);
    WriteFileBytes(FDir / u"atualizador.ini",
                   FOwnIni + "[Atualizacao]\r\nVersaoInstalada=" + c.installed + "\r\n");
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
    WriteFileBytes(FDir / u"velmo.exe", "old");
    std::filesystem::remove(ToUtf8(FDir / u"quillon.zip"));
    std::filesystem::remove(ToUtf8(FDir / u"quillon.zip.minisig"));
    const std::string zip = MakePackage({{"velmo.exe", "new"}});
    // MakePackage has already signed the file with the default version; signing it again replaces
    // that with the version this case offers.
    server_test::SignFile(zip, server_test::Pki().SecretKey, false,
                          std::string("quillon ") + c.offered);
    InstallPackage(zip);
    RunUpdater();
    EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), c.installs ? "new" : "old");
    EXPECT_FALSE(Exists(u"quillon.zip")) << "an older package is not kept either";
    EXPECT_EQ(FExitCode, c.installs ? kExitDone : kExitPackageRefused);
    // Both outcomes lead to a download next time: after an install because it is done, after a
    // refusal because the older package has been removed.
    EXPECT_NE(Ini().find("Update=UPDATE"), std::string::npos);
    const std::string own = ReadFileBytes(FDir / u"atualizador.ini");
    // The recorded version moves to the offered one only when the install happens; a refused
    // package leaves the record as it was.
    EXPECT_NE(own.find(std::string("VersaoInstalada=") + (c.installs ? c.offered : c.installed)),
              std::string::npos);
    if (!c.installs) {
      ASSERT_EQ(FUI->Dialogs.size(), 1u);
      EXPECT_NE(FUI->Dialogs[0].Request.Text.find(FromUtf8(c.offered)), String::npos);
    }
  }
}

TEST_F(UpdateCycle, APackageSwappedAfterItWasOpenedIsNotInstalled) {
  const std::string good = MakePackage({{"velmo.exe", "good"}});
  InstallPackage(good);
  const std::string evil = FWork.Native() + "evil.zip";
  std::filesystem::copy_file(
      MakePackage({{"velmo.exe", "evil"}}, server_test::Pki().OtherSecretKey), evil);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  // Right after the updater opens the package, another program renames its own file over it
  // (POSIX lets it; Windows refuses while the package is open, which is as good).
  FEnv.AfterOpen = [&](const String& path) {
    // The error is taken and ignored on purpose: the rename may be refused by the system, and if
    // the package is opened a second time the file to move is already gone. The throwing form
    // would break the run in both cases.
    std::error_code refused;
    if (path == FDir / u"quillon.zip")
      std::filesystem::rename(evil, std::filesystem::path(FDir / u"quillon.zip"), refused);
  };
  RunUpdater();
  // The hook holds references to this test's locals, while FEnv outlives them.
  FEnv.AfterOpen = nullptr;
  // Contents of "good" mean that the check and the extraction both worked from the file first
  // opened. Going back to the name would have met the other package, whose signer is not accepted.
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "good");
  EXPECT_EQ(FExitCode, kExitDone);
}

TEST_F(UpdateCycle, ASecondUpdaterInTheSameFolderEndsAtOnce) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  InstallPackage(MakePackage({{"velmo.exe", "new"}}));
  {
    // The lock is held by this object until the block ends. The run inside must end without a
    // dialog, without starting the application and without touching the marker; the run after the
    // block finds the lock free and installs normally.
    install::TInstanceLock running;
    ASSERT_EQ(running.Acquire(FDir.Path()), 0);
    RunUpdater();
    EXPECT_EQ(FExitCode, kExitAlreadyRunning);
    EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "old");
    EXPECT_TRUE(FUI->Dialogs.empty());
    EXPECT_TRUE(FEnv.Opened.empty());
    EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
  }
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDone);
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "new");
}

TEST_F(UpdateCycle, AMissingPackageShowsOnlyTheWarning) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  RunUpdater();
  // Two dialogs are opened, but only the first waits for an answer: the second gets the result
  // that Esc would give.
  ASSERT_EQ(FUI->Dialogs.size(), 2u);
  EXPECT_EQ(FUI->Dialogs[0].Request.Kind, ui::TMsgDlgType::mtWarning);
  EXPECT_EQ(FUI->Dialogs[0].Result, ui::TModalResult::mrOk) << "the user read the warning";
  // The close request was seen before the error opened, so it closed at once.
  EXPECT_EQ(FUI->Dialogs[1].Request.Kind, ui::TMsgDlgType::mtError);
  EXPECT_EQ(FUI->Dialogs[1].Result, FUI->Dialogs[1].Request.EscResult);
}

TEST_F(UpdateCycle, AStartRemovesOnlyOurOwnStaleNames) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}});
  FServer.Route("/download/quillon.zip", {200, server_test::ReadFile(zip)});
  FServer.Route("/download/quillon.zip.minisig", {200, server_test::ReadFile(zip + ".minisig")});
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  std::filesystem::create_directories(ToUtf8(FDir / u".quillon-staging/Lib"));
  std::filesystem::create_directories(ToUtf8(FDir / u".quillon-backup"));
  const char* ours[] = {".quillon-staging/Lib/x.dat", ".quillon-backup/velmo.exe",
                        "~velmo.ini.12345.tmp", "~quillon.zip.990.tmp", "quillon.zip.part"};
  // Names that come close to the updater's own: another program's temporary file, one without the
  // number, one whose name only ends in ".quillon-staging", and one whose number contains a
  // letter. A temporary file counts as the updater's only with digits alone between the known name
  // and ".tmp".
  const char* theirs[] = {"~relatorio.tmp", "~velmo.ini.tmp", "velmo.quillon-staging",
                          "~velmo.ini.12a.tmp"};
  for (const char* name : ours) WriteFileBytes(FDir / FromUtf8(name), "stale");
  for (const char* name : theirs) WriteFileBytes(FDir / FromUtf8(name), "user's");
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDone);
  for (const char* name : ours)
    EXPECT_FALSE(std::filesystem::exists(ToUtf8(FDir / FromUtf8(name)))) << name;
  // The folders themselves must go, not just the files in them.
  EXPECT_FALSE(std::filesystem::exists(ToUtf8(FDir / u".quillon-staging")));
  EXPECT_FALSE(std::filesystem::exists(ToUtf8(FDir / u".quillon-backup")));
  for (const char* name : theirs) EXPECT_EQ(ReadFileBytes(FDir / FromUtf8(name)), "user's") << name;
}

TEST_F(UpdateCycle, AStartAfterACrashPastTheCommitFinishesTheInstall) {
  // The swap was committed; the run died while writing velmo.ini (its temporary file is left).
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "new");
  InstallPackage(MakePackage({{"velmo.exe", "new"}}));
  std::filesystem::create_directories(ToUtf8(FDir / u".quillon-backup"));
  WriteFileBytes(FDir / u".quillon-backup/velmo.exe", "old");
  // The V line carries the version being installed, the R line names a file whose old copy is in
  // the backup folder, and the C line marks the commit. Because the C line is there, the start
  // must go forward; without it the same folder would be rolled back.
  WriteFileBytes(FDir / u".quillon-journal", "V 4.2.1.0\nR velmo.exe\nC \n");
  WriteFileBytes(FDir / u"~velmo.ini.77.tmp", "[Sistema]\r\nUpd");
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDone);
  std::string expected = VelmoIni("UPDATE");
  expected.insert(expected.find("\r\n\r\n[Banco]") + 2, "AtualDataBase=1\r\n");
  EXPECT_EQ(Ini(), expected);
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "new");
  EXPECT_NE(ReadFileBytes(FDir / u"atualizador.ini").find("VersaoInstalada=4.2.1.0"),
            std::string::npos);
  // The package, its signature, the backup, the journal and the half-written temporary file are
  // all gone.
  EXPECT_EQ(FolderListing(), (std::set<std::string>{"velmo.exe", "velmo.ini"}));
  ASSERT_EQ(FEnv.Opened.size(), 1u);
  EXPECT_EQ(FEnv.Opened[0].Target, FDir / u"velmo.exe");
}

TEST_F(UpdateCycle, AnUnwritableConfigurationInstallsNothing) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  InstallPackage(MakePackage({{"velmo.exe", "new"}}));
  ASSERT_EQ(platform::Env::Default().SetAttributes(FDir / u"velmo.ini", platform::faReadOnly), 0);
  RunUpdater();
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
  // The old program is still in place, so the configuration is found to be unwritable before any
  // file is swapped, and the package stays for a later start.
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "old");
  EXPECT_TRUE(Exists(u"quillon.zip"));
  EXPECT_EQ(FExitCode, kExitConfigUnwritable);
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  EXPECT_NE(FUI->Dialogs[0].Request.Text.find(u"Unable to write to " + (FDir / u"velmo.ini")),
            String::npos);
}

TEST_F(UpdateCycle, ALockThatCannotBeTakenStopsTheRun) {
  // A folder where the lock file should be: no lock, so no run.
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  InstallPackage(MakePackage({{"velmo.exe", "new"}}));
  std::filesystem::create_directories(ToUtf8(FDir / u".quillon-lock"));
  RunUpdater();
  // The status is the same as when another updater holds the lock, but here a dialog names the
  // lock file. A lock held by a running updater ends the run silently.
  EXPECT_EQ(FExitCode, kExitAlreadyRunning);
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "old");
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
  EXPECT_TRUE(FEnv.Opened.empty());
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  EXPECT_NE(FUI->Dialogs[0].Request.Text.find(u".quillon-lock"), String::npos);
}

TEST_F(UpdateCycle, APackageNamingOurOwnFilesIsRefusedBeforeStaging) {
  const char* names[] = {".quillon-journal", ".quillon-lock",     ".quillon-staging/x",
                         "quillon.zip.part", ".QUILLON-backup/y", "quillon.zip.minisig"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
    WriteFileBytes(FDir / u"velmo.exe", "old");
    // The entry's contents have the form of a committed journal that names velmo.ini. If it ever
    // reached the program folder under the journal's name, the next start would read it as its
    // own.
    InstallPackage(MakePackage({{"velmo.exe", "new"}, {name, "V 9\nR velmo.ini\nC \n"}}));
    RunUpdater();
    EXPECT_EQ(FExitCode, kExitOwnNames);
    // The removal of the package also matters to the loop: the next round copies its package to
    // the same name, which must be free.
    EXPECT_EQ(FolderListing(), (std::set<std::string>{"velmo.exe", "velmo.ini"}))
        << "nothing staged, the package removed";
    EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "old");
    EXPECT_EQ(Ini(), VelmoIni("UPDATE")) << "the next start downloads anew";
    ASSERT_EQ(FUI->Dialogs.size(), 1u);
    String shown = FromUtf8(name);  // as the system names it
    // The updater shows the entry's path with the system's separator, so the name from the list is
    // converted before it is looked for in the text.
    std::replace(shown.begin(), shown.end(), u'/', platform::PathDelim);
    EXPECT_NE(FUI->Dialogs[0].Request.Text.find(shown), String::npos);
    EXPECT_EQ(FEnv.Opened.size(), 1u) << "the old version goes on";
  }
}

TEST_F(UpdateCycle, APackagedConfigurationIsPutBesideTheUsers) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  const std::string theirs = "[Parceiro]\r\nNome=Outro\r\n[Banco]\r\nServidor=publisher\r\n";
  const std::string ownIni = "[Servidor]\r\nChavePublica=outra\r\n";
  InstallPackage(MakePackage({{"velmo.exe", "new"},
                              {"VELMO.INI", theirs},
                              {"atualizador.ini", ownIni},
                              {"Conf/velmo.ini", "sub"}}));
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDone);
  std::string expected = VelmoIni("UPDATE");
  expected.insert(expected.find("\r\n\r\n[Banco]") + 2, "AtualDataBase=1\r\n");
  EXPECT_EQ(Ini(), expected) << "the user's keys intact";
  // The entry is called "VELMO.INI" in the package, so it is recognised as the configuration
  // whatever its case, and it is stored under the usual lower-case name with ".novo" added.
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.ini.novo"), theirs);
  EXPECT_EQ(ReadFileBytes(FDir / u"atualizador.ini.novo"), ownIni);
  // Only the beginning is compared, because the install adds its own record, such as the installed
  // version, after the text the test wrote.
  EXPECT_EQ(ReadFileBytes(FDir / u"atualizador.ini").rfind(FOwnIni, 0), 0u)
      << "the trusted key stays";
  EXPECT_EQ(ReadFileBytes(FDir / u"Conf/velmo.ini"), "sub") << "only the program folder's own";
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "new");
}

TEST_F(UpdateCycle, ARollbackThatFailsEndsAsTheRecoveryDoesAndTheNextStartRepairs) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  std::filesystem::create_directories(ToUtf8(FDir / u"Lib"));
  std::map<std::string, std::string> files;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "Lib/f" + std::to_string(100 + i) + ".dat";
    // Files with an even number exist in the old version and are replaced; those with an odd
    // number are new. The rollback therefore has to do both kinds of work: put old files back and
    // take new ones away.
    if (i % 2 == 0) WriteFileBytes(FDir / FromUtf8(name), "old " + std::to_string(i));
    files[name] = "new " + std::to_string(i);
  }
  WriteFileBytes(FDir / u"velmo.exe", "old");
  files["velmo.exe"] = "new";
  const std::set<std::string> oldListing = FolderListing();
  const auto oldContents = testing_support::FolderContents(FDir.Path());
  InstallPackage(MakePackage(files));
  // From the 12th rename of the swap on, every rename fails (the rollback's too).
  int renames = 0;
  FEnv.RenameFault = [&](const String& from, const String& to) {
    // Only renames with one of the updater's own names on either side count, and the && skips the
    // counter for the others. The first 11 succeed, which leaves the swap half done; from the 12th
    // on each fails with the same error, so undoing it fails too. Saving an INI is not affected.
    const bool swapping = (from + to).find(u".quillon-") != String::npos;
    return swapping && ++renames >= 12 ? 1117 : 0;  // ERROR_IO_DEVICE
  };
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitRecoveryFailed);
  EXPECT_TRUE(FEnv.Opened.empty()) << "nothing started on a broken folder";
  // The journal has to survive, as it is what the next start repairs the folder from.
  EXPECT_TRUE(Exists(u".quillon-journal"));
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  const String text = FUI->Dialogs[0].Request.Text;
  // The usual message says that the old version is still installed, which would be untrue here;
  // this one points to the next start instead.
  EXPECT_EQ(text.find(u"continua instalada"), String::npos) << ToUtf8(text);
  EXPECT_NE(text.find(u"próxima execução"), String::npos) << ToUtf8(text);
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));

  // The next start, without the fault, puts the old version back before anything else (the
  // package is taken away first, so the run ends there).
  FEnv.RenameFault = nullptr;
  std::filesystem::remove(ToUtf8(FDir / u"quillon.zip"));
  std::filesystem::remove(ToUtf8(FDir / u"quillon.zip.minisig"));
  RunUpdater();
  // A missing package is reported only after the recovery, so the status also shows that the
  // repair did not end the run early.
  EXPECT_EQ(FExitCode, kExitPackageMissing);
  auto contents = testing_support::FolderContents(FDir.Path());
  contents.erase(".quillon-lock");
  contents.erase("velmo.ini");
  contents.erase("atualizador.ini");
  contents.erase("atualizador.log");
  auto before = oldContents;
  // The snapshot was taken before the first run, so it has no lock or log to leave out; both INIs
  // are left out because the runs write to them. The trash is not left out on either side: none
  // may remain after a rollback.
  before.erase("velmo.ini");
  before.erase("atualizador.ini");
  EXPECT_EQ(contents, before) << "the old version whole";
}

TEST_F(UpdateCycle, TheVersionRecordIsPartOfTheInstall) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  InstallPackage(MakePackage({{"velmo.exe", "new"}}));
  // The updater's own INI cannot be written: the version cannot be recorded.
  FEnv.RenameFault = [&](const String&, const String& to) {
    // The updater's INI is saved by renaming a finished file onto it, so failing that one rename
    // keeps the version from being recorded while the swap itself goes through.
    return to == FDir / u"atualizador.ini" ? 5 : 0;
  };
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitConfigUnwritable);
  EXPECT_TRUE(FEnv.Opened.empty());
  // Past the commit there is no way back: the new program stays, and the unfinished part is left
  // to the next start. The application is not started until that part is done.
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "new") << "committed: the new version stands";
  EXPECT_TRUE(Exists(u".quillon-journal")) << "kept for the next start";
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  EXPECT_NE(FUI->Dialogs[0].Request.Text.find(u"Unable to write to " + (FDir / u"atualizador.ini")),
            String::npos);

  FEnv.RenameFault = nullptr;
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitDone);
  EXPECT_NE(ReadFileBytes(FDir / u"atualizador.ini").find("VersaoInstalada=1.0.0.0"),
            std::string::npos);
  EXPECT_EQ(FolderListing(), (std::set<std::string>{"velmo.exe", "velmo.ini"}));
  // The list of opened programs is cleared at each run, so this one start belongs to the second
  // run.
  EXPECT_EQ(FEnv.Opened.size(), 1u);
}

TEST_F(UpdateCycle, APackageRewrittenInPlaceAfterItsCheckIsNotInstalled) {
  // Two packages of the same length and the same names, stored, with correct CRCs: only the
  // first is signed.
  const std::string good = FWork.Native() + "good.zip",
                    signedZip = MakePackage({{"velmo.exe", "good"}});
  std::filesystem::copy_file(signedZip, good);
  std::filesystem::copy_file(signedZip + ".minisig", good + ".minisig");
  const std::string evil = server_test::ReadFile(MakePackage({{"velmo.exe", "evil"}}));
  // Equal length means that writing one package over the other leaves no old bytes at the end and
  // cuts nothing off, so only the contents can give the change away.
  ASSERT_EQ(evil.size(), server_test::ReadFile(good).size());
  InstallPackage(good);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  WriteFileBytes(FDir / u"velmo.exe", "old");
  // Once the signature has been checked (the updater then looks at velmo.ini), another program
  // writes its bytes into the package file in place.
  bool opened = false, rewritten = false;
  FEnv.AfterOpen = [&](const String& path) {
    if (path == FDir / u"quillon.zip") opened = true;
    // velmo.ini may be opened before the package as well, so the write waits until the package has
    // been seen, and it is done only once.
    if (rewritten || !opened || path != FDir / u"velmo.ini") return;
    // Opening for both reading and writing does not truncate the file, so the bytes go into the
    // very file the updater has open and not into a new one under the same name.
    std::fstream package(ToUtf8(FDir / u"quillon.zip"),
                         std::ios::in | std::ios::out | std::ios::binary);
    package.write(evil.data(), std::streamsize(evil.size()));
    rewritten = bool(package);
  };
  RunUpdater();
  FEnv.AfterOpen = nullptr;
  // Without this the test would also pass if the hook had never written anything.
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(FExitCode, kExitDone);
  EXPECT_EQ(ReadFileBytes(FDir / u"velmo.exe"), "good");
}

}  // namespace

namespace {

// The entries of the updater's log: each a header line (date, two blanks, time, 31 hyphens)
// and one message line; fails the test when the file is not made of such entries.
std::vector<std::string> LogMessages(const std::string& log) {
  static const std::regex header(R"(\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d-{31})");
  std::vector<std::string> lines;
  // Each pass takes the text up to the next CR LF and goes on 2 bytes later, so a log that ends
  // with CR LF ends the loop exactly at its size, and an empty log gives no lines.
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find("\r\n", start);
    if (end == std::string::npos) {
      // The failure is recorded with the non-fatal macros here and below, because the fatal ASSERT
      // ones can only be used in functions that return nothing.
      ADD_FAILURE() << "a line without its CR LF: " << log.substr(start);
      break;
    }
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  std::vector<std::string> messages;
  // Lines are taken in pairs, header and message. With an odd count the last line is not read, and
  // the check after the loop fails the test.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    EXPECT_TRUE(std::regex_match(lines[i], header)) << lines[i];
    messages.push_back(lines[i + 1]);
  }
  EXPECT_EQ(lines.size() % 2, 0u);
  return messages;
}

}  // namespace

TEST_F(UpdateCycle, EachStartLeavesOneEntryInTheUpdatersLog) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}});
  const std::string signature = server_test::ReadFile(zip + ".minisig");
  // The entry is expected to count what came over the network in both transfers, the package plus
  // its signature.
  const std::string received = std::to_string(server_test::ReadFile(zip).size() + signature.size());
  FServer.Route("/download/quillon.zip", {200, server_test::ReadFile(zip)});
  FServer.Route("/download/quillon.zip.minisig", {200, signature});
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  RunUpdater();  // download
  RunUpdater();  // install
  const std::string other = MakePackage({{"velmo.exe", "evil"}}, server_test::Pki().OtherSecretKey);
  InstallPackage(other);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  RunUpdater();  // refused at install
  // Replaces the earlier route: the package is still served, but its signature is not.
  FServer.Route("/download/quillon.zip.minisig", {404, ""});
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  RunUpdater();  // failed download

  const std::vector<std::string> messages = LogMessages(ReadFileBytes(FDir / u"atualizador.log"));
  ASSERT_EQ(messages.size(), 4u);
  const std::regex expected[] = {
      std::regex("Fase: download; Versão: - -> 1\\.0\\.0\\.0; Recebidos: " + received +
                 " bytes; Duração: \\d+,\\d{3} s; Rota: direto; Status: 0; Erro: -; "
                 "Origem dos bytes: pacote completo \\d+ bytes recebidos"),
      std::regex("Fase: instalação; Versão: - -> 1\\.0\\.0\\.0; Recebidos: 0 bytes; "
                 "Duração: \\d+,\\d{3} s; Rota: -; Status: 0; Erro: -; Origem dos bytes: -"),
      std::regex("Fase: instalação; Versão: 1\\.0\\.0\\.0 -> 1\\.0\\.0\\.0; Recebidos: 0 bytes; "
                 "Duração: \\d+,\\d{3} s; Rota: -; Status: 3; Erro: Erro: A assinatura do pacote "
                 "de atualização é inválida; o pacote não foi instalado\\. / .+; "
                 "Origem dos bytes: -"),
      std::regex("Fase: download; Versão: 1\\.0\\.0\\.0 -> 1\\.0\\.0\\.0; Recebidos: 0 bytes; "
                 "Duração: \\d+,\\d{3} s; Rota: direto; Status: 1; Erro: Erro: O servidor "
                 "respondeu com o status HTTP 404 ao baixar a assinatura do pacote\\.?; "
                 "Origem dos bytes: -"),
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    // The log is in the ANSI code page.
    String text;
    // Converted from code page 1252 to UTF-8 first, since the patterns are written in UTF-8 and
    // contain accented letters.
    ASSERT_TRUE(platform::Env::Default().FromCodePage(messages[i], 1252, text));
    EXPECT_TRUE(std::regex_match(ToUtf8(text), expected[i])) << ToUtf8(text);
  }
}

TEST_F(UpdateCycle, ALogThatCannotBeWrittenChangesNothing) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}});
  FServer.Route("/download/quillon.zip", {200, server_test::ReadFile(zip)});
  FServer.Route("/download/quillon.zip.minisig", {200, server_test::ReadFile(zip + ".minisig")});
  // A read-only log (which the system's administrator can still write), then a folder in the
  // log's place, which nobody can append to.
  WriteFileBytes(FDir / u"atualizador.log", "");
  ASSERT_EQ(platform::Env::Default().SetAttributes(FDir / u"atualizador.log", platform::faReadOnly),
            0);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  RunUpdater();
  // Whether the entry reaches the read-only log is not checked, as that depends on who runs the
  // test; only the outcome of the update counts.
  EXPECT_EQ(FExitCode, 0);
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
  // The attribute is taken off first because Windows does not delete a read-only file.
  ASSERT_EQ(platform::Env::Default().SetAttributes(FDir / u"atualizador.log", 0), 0);
  ASSERT_EQ(platform::Env::Default().DeleteFile(FDir / u"atualizador.log"), 0);
  ASSERT_EQ(platform::Env::Default().CreateDirectory(FDir / u"atualizador.log"), 0);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  RunUpdater();
  EXPECT_EQ(FExitCode, 0);
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));
  EXPECT_TRUE(FUI->Dialogs.empty());
  FServer.Route("/download/quillon.zip.minisig", {404, ""});
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  RunUpdater();
  EXPECT_EQ(FExitCode, 1);
  EXPECT_EQ(FUI->Dialogs.size(), 1u) << "only the download's failure is shown";
  ASSERT_EQ(platform::Env::Default().RemoveDirectory(FDir / u"atualizador.log"), 0);
}

TEST_F(UpdateCycle, TheLogIsRenamedOnceItPassesOneMebibyte) {
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));  // no package: a short start
  // 1 << 20 is 1,048,576 bytes, exactly the limit. The size is looked at before the entry is
  // added: the first run finds it equal and appends, the second finds it larger and renames the
  // log.
  const std::string full(1 << 20, 'x');
  WriteFileBytes(FDir / u"atualizador.log", full);
  WriteFileBytes(FDir / u"atualizador.log.1", "older");
  RunUpdater();
  // At exactly 1 MiB the entry is still appended.
  EXPECT_EQ(ReadFileBytes(FDir / u"atualizador.log").substr(0, full.size()), full);
  EXPECT_EQ(LogMessages(ReadFileBytes(FDir / u"atualizador.log").substr(full.size())).size(), 1u);
  EXPECT_EQ(ReadFileBytes(FDir / u"atualizador.log.1"), "older");
  const std::string passed = ReadFileBytes(FDir / u"atualizador.log");
  // The first run found no package and set the marker to UPDATE, so UNPACK is written again to get
  // the same short start.
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UNPACK"));
  RunUpdater();
  // The renamed file holds the full text plus the first run's entry and has replaced the one that
  // said "older"; the second run's entry is alone in the new log.
  EXPECT_EQ(ReadFileBytes(FDir / u"atualizador.log.1"), passed) << "one old file kept";
  const std::vector<std::string> messages = LogMessages(ReadFileBytes(FDir / u"atualizador.log"));
  ASSERT_EQ(messages.size(), 1u);
  String text;
  ASSERT_TRUE(platform::Env::Default().FromCodePage(messages[0], 1252, text));
  EXPECT_NE(ToUtf8(text).find("; Status: 5;"), std::string::npos) << ToUtf8(text);
}

TEST_F(UpdateCycle, AProxyThatRefusesTheLoginEndsTheDownloadWithItsOwnStatus) {
  const std::string zip = MakePackage({{"velmo.exe", "new"}});
  FServer.Route("/download/quillon.zip", {200, server_test::ReadFile(zip)});
  FServer.Route("/download/quillon.zip.minisig", {200, server_test::ReadFile(zip + ".minisig")});
  server_test::TSquid squid(server_test::TSquid::TLogin::Basic);
  const String ini = FDir / u"atualizador.ini";
  TUtil::SetIni(u"Proxy", u"Servidor", FromUtf8(squid.Address()), ini);
  TUtil::SetIni(u"Proxy", u"Usuario", FromUtf8(server_test::TSquid::kUser), ini);
  // The password goes through ProxyPasswordForIni first, which gives it the form the updater
  // expects in its INI. The user name is right, so only the password makes the proxy refuse.
  TUtil::SetIni(u"Proxy", u"Senha", servidor::ProxyPasswordForIni(u"errada-123"), ini);
  WriteFileBytes(FDir / u"velmo.ini", VelmoIni("UPDATE"));
  RunUpdater();
  EXPECT_EQ(FExitCode, kExitProxyAuthentication);
  EXPECT_EQ(Ini(), VelmoIni("UPDATE"));
  EXPECT_FALSE(Exists(u"quillon.zip"));
  ASSERT_EQ(FUI->Dialogs.size(), 1u);
  EXPECT_EQ(ToUtf8(FUI->Dialogs[0].Request.Text).rfind("Erro: O proxy exige autenticação", 0), 0u)
      << ToUtf8(FUI->Dialogs[0].Request.Text);

  // Only the password changes before the second run, so its success shows that the refusal came
  // from the login and not from the route.
  TUtil::SetIni(u"Proxy", u"Senha",
                servidor::ProxyPasswordForIni(FromUtf8(server_test::TSquid::kPassword)), ini);
  RunUpdater();
  EXPECT_EQ(FExitCode, 0);
  EXPECT_EQ(Ini(), VelmoIni("UNPACK"));

  std::vector<std::string> entries;
  for (const std::string& m : LogMessages(ReadFileBytes(FDir / u"atualizador.log"))) {
    String text;
    ASSERT_TRUE(platform::Env::Default().FromCodePage(m, 1252, text));
    entries.push_back(ToUtf8(text));
  }
  ASSERT_EQ(entries.size(), 2u);
  const std::string route = "Rota: http://" + squid.Address() + " (configuração do atualizador)";
  // The status in the log is the exit code of the run, 10 for the refused login. Both entries name
  // the proxy and say that it came from the updater's own settings.
  EXPECT_NE(entries[0].find(route + "; Status: 10; Erro: Erro: O proxy exige autenticação"),
            std::string::npos)
      << entries[0];
  EXPECT_NE(entries[1].find(route + "; Status: 0; Erro: -"), std::string::npos) << entries[1];
  const std::string log = ReadFileBytes(FDir / u"atualizador.log");
  // The whole log is searched, so neither the wrong password of the first run nor the right one of
  // the second may appear in any entry.
  for (const char* secret : {"errada-123", server_test::TSquid::kPassword})
    EXPECT_EQ(log.find(secret), std::string::npos) << "no password in the log";
}
