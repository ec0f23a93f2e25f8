// The Windows updater end to end under a real window system (Windows, or Wine on a virtual
// display): a release published with scripts/publish.sh and served over HTTPS by the host's
// nginx (scripts/serve-https.sh, its own certificate authority given in CertificadosCA),
// downloaded by one run of atualizador.exe and installed by the next, while the old main
// application still runs from the program folder. The test answers the updater's dialogs as a
// user would, pressing Enter on each, and keeps their texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HostShell.h"
#include "TempDir.h"
#include "TestServer.h"
#include "core/Text.h"
#include "platform/Env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostPath;
using testing_support::ReadFileBytes;
using testing_support::ShellQuote;
using testing_support::WriteFileBytes;

fs::path Native(const String& path) { return fs::path(std::u16string(path)); }
std::wstring Wide(const String& s) { return std::wstring(s.begin(), s.end()); }
std::string Host(const String& path) { return ShellQuote(HostPath(path)); }

void HostRun(const std::string& command) {
  ASSERT_EQ(testing_support::RunHostCommand(command), 0) << command;
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// The visible dialogs (class #32770) of the process `pid`.
std::vector<HWND> DialogsOf(DWORD pid) {
  struct TSearch {
    DWORD Pid;
    std::vector<HWND> Found;
  } search{pid, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (owner == s->Pid && IsWindowVisible(window) && std::wstring(name) == L"#32770")
          s->Found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// What one run of the updater did.
struct TRun {
  int ExitCode = -1;                  // -1: still running after two minutes (then ended)
  std::vector<std::wstring> Dialogs;  // the text of each dialog it showed, in order
};

// Runs `exe` from another current folder, pressing Enter on every dialog it opens, as a user
// accepting each message would.
TRun RunUpdater(const String& exe) {
  TRun run;
  std::wstring line = L"\"" + Wide(exe) + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &start,
                      &info))
    return run;
  std::vector<HWND> answered;
  for (int waited = 0; WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT;) {
    if ((waited += 100) > 120000) {
      TerminateProcess(info.hProcess, 1);
      WaitForSingleObject(info.hProcess, INFINITE);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      return run;
    }
    for (HWND dialog : DialogsOf(info.dwProcessId)) {
      std::wstring text;
      for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        text += TextOf(c) + L"\n";
      if (std::find(answered.begin(), answered.end(), dialog) == answered.end()) {
        answered.push_back(dialog);
        run.Dialogs.push_back(text);
      }
      // Enter reaches the control that has the focus in the dialog's thread.
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
      HWND focus = GetGUIThreadInfo(thread, &gui) && gui.hwndFocus ? gui.hwndFocus : dialog;
      PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageW(focus, WM_KEYUP, VK_RETURN, 0);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  run.ExitCode = int(code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return run;
}

std::string Describe(const TRun& run, const String& log) {
  std::string text = "exit " + std::to_string(run.ExitCode) + "\n";
  for (const std::wstring& d : run.Dialogs) text += ToUtf8(String(d.begin(), d.end())) + "---\n";
  return text + (fs::exists(Native(log)) ? ReadFileBytes(log) : std::string());
}

// Waits until `path` exists (a mark the stand-in main application writes when it runs).
bool AppearsWithin(const String& path, unsigned ms) {
  for (unsigned waited = 0; !fs::exists(Native(path)) && waited < ms; waited += 50) Sleep(50);
  return fs::exists(Native(path));
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FDir.Path();
    app = root + u"app\\";
    www = root + u"www\\";
    fs::create_directories(Native(app));
    fs::create_directories(Native(root + u"release\\Schemas"));
    fs::create_directories(Native(www));
    fs::copy_file(QUILLON_ATUALIZADOR, Native(app + u"atualizador.exe"));
    WriteFileBytes(app + u"velmo.ini", kIni);
    // The old and the new main application: the stand-in program, the new one with bytes added
    // at its end (which Windows ignores), so the two files differ.
    fs::copy_file(QUILLON_TEST_PROBE, Native(app + u"velmo.exe"));
    newProgram = ReadFileBytes(app + u"velmo.exe") + "new release";
    WriteFileBytes(root + u"release\\velmo.exe", newProgram);
    WriteFileBytes(root + u"release\\Schemas\\nfe.xsd", "schema v2");
    const auto& pki = server_test::Pki();
    HostRun("VERSION=4.2.1.0 MINISIGN_KEY=" + Host(FromUtf8(pki.SecretKey)) + " bash " +
            ShellQuote(QUILLON_SOURCE_DIR "/scripts/publish.sh") + " " + Host(root + u"release") +
            " " + Host(www) + " >/dev/null");
    std::string served;
    ASSERT_EQ(testing_support::RunHostCapture(
                  "bash " + ShellQuote(QUILLON_SOURCE_DIR "/scripts/serve-https.sh") + " start " +
                      Host(www) + " " + Host(root + u"server"),
                  served),
              0)
        << served;
    std::string port, ca;
    std::istringstream(served) >> port >> ca;
    serving = true;
    WriteFileBytes(app + u"atualizador.ini",
                   "[Servidor]\r\nDownload=https://127.0.0.1:" + port +
                       "\r\nCertificadosCA=" + ToUtf8(testing_support::PathFromHost(ca)) +
                       "\r\nChavePublica=" + pki.PublicKey + "\r\n");
  }
  void TearDown() override {
    if (serving)
      testing_support::RunHostCommand("bash " +
                                      ShellQuote(QUILLON_SOURCE_DIR "/scripts/serve-https.sh") +
                                      " stop " + Host(root + u"server"));
  }

  const std::string kIni = "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UPDATE\r\nSerie=1\r\n";
  testing_support::TTempDir FDir;
  String root, app, www;
  std::string newProgram;
  bool serving = false;
};

TEST_F(EndToEnd, DownloadThenInstallOverHttpsWhileTheOldProgramRuns) {
  const String log = app + u"atualizador.log";
  // The full package: the release's manifest is taken away, as on a server of a publisher
  // without one.
  HostRun("rm -f " + Host(www + u"download\\quillon.manifest") + " " +
          Host(www + u"download\\quillon.manifest.minisig"));
  TRun download = RunUpdater(app + u"atualizador.exe");
  ASSERT_EQ(download.ExitCode, 0) << Describe(download, log);
  EXPECT_TRUE(download.Dialogs.empty()) << Describe(download, log);
  EXPECT_EQ(ReadFileBytes(app + u"quillon.zip"), ReadFileBytes(www + u"download\\quillon.zip"));
  EXPECT_NE(ReadFileBytes(app + u"velmo.ini").find("Update=UNPACK"), std::string::npos);

  // The old main application runs from the program folder during the install.
  WriteFileBytes(app + u"velmo.exe.sleep", "5000");
  platform::TProcessStart start;
  start.CommandLine = u"\"" + app + u"velmo.exe\"";
  std::unique_ptr<platform::TProcess> old;
  ASSERT_EQ(platform::Env::Default().StartProcess(start, old), 0);
  ASSERT_TRUE(AppearsWithin(app + u"velmo.exe.args", 30000));
  fs::remove(Native(app + u"velmo.exe.args"));
  fs::remove(Native(app + u"velmo.exe.show"));
  fs::remove(Native(app + u"velmo.exe.sleep"));  // the new one, once started, ends at once

  TRun install = RunUpdater(app + u"atualizador.exe");
  ASSERT_EQ(install.ExitCode, 0) << Describe(install, log);
  EXPECT_TRUE(install.Dialogs.empty()) << Describe(install, log);
  EXPECT_FALSE(fs::exists(Native(app + u"quillon.zip")));
  EXPECT_EQ(ReadFileBytes(app + u"velmo.exe"), newProgram);
  EXPECT_EQ(ReadFileBytes(app + u"Schemas\\nfe.xsd"), "schema v2");
  EXPECT_EQ(ReadFileBytes(app + u"velmo.ini"),
            "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UPDATE\r\nSerie=1\r\n"
            "AtualDataBase=1\r\n");
  // The new main application was started (detached), from the program folder, maximised.
  EXPECT_TRUE(AppearsWithin(app + u"velmo.exe.args", 30000)) << Describe(install, log);
  EXPECT_TRUE(AppearsWithin(app + u"velmo.exe.show", 5000));
  EXPECT_EQ(ReadFileBytes(app + u"velmo.exe.show"), std::to_string(SW_SHOWMAXIMIZED) + "\n");
  old->Wait();
}

// A release with its manifest: the new main program comes as a patch from the installed one and
// the new schema as its entry of the package (a range); the package itself is never fetched.
TEST_F(EndToEnd, ADeltaReleaseComesAsAPatchAndARange) {
  const String log = app + u"atualizador.log";
  // Published again with patches from the installed release (the program folder as it stands;
  // named by its real path, as PREVIOUS separates folders with ":" and Wine's drive has one).
  HostRun("PREVIOUS=$(readlink -f " + Host(app) +
          ") VERSION=4.2.1.0 MINISIGN_KEY=" + Host(FromUtf8(server_test::Pki().SecretKey)) +
          " bash " + ShellQuote(QUILLON_SOURCE_DIR "/scripts/publish.sh") + " " +
          Host(root + u"release") + " " + Host(www) + " >/dev/null");
  TRun download = RunUpdater(app + u"atualizador.exe");
  ASSERT_EQ(download.ExitCode, 0) << Describe(download, log);
  EXPECT_TRUE(download.Dialogs.empty()) << Describe(download, log);
  EXPECT_FALSE(fs::exists(Native(app + u"quillon.zip")));
  EXPECT_TRUE(fs::exists(Native(app + u".quillon-delta\\quillon.manifest")));
  TRun install = RunUpdater(app + u"atualizador.exe");
  ASSERT_EQ(install.ExitCode, 0) << Describe(install, log);
  EXPECT_TRUE(install.Dialogs.empty()) << Describe(install, log);
  EXPECT_EQ(ReadFileBytes(app + u"velmo.exe"), newProgram);
  EXPECT_EQ(ReadFileBytes(app + u"Schemas\\nfe.xsd"), "schema v2");
  EXPECT_FALSE(fs::exists(Native(app + u".quillon-delta")));
  const std::string entries = ReadFileBytes(log);
  EXPECT_NE(entries.find("patches 1 arquivos"), std::string::npos) << entries;
  EXPECT_NE(entries.find("intervalos 1 arquivos"), std::string::npos) << entries;
  std::string served;
  ASSERT_EQ(testing_support::RunHostCapture("cat " + Host(root + u"server\\access.log"), served),
            0);
  EXPECT_EQ(served.find("quillon.zip HTTP/1.1\" range=- 200"), std::string::npos) << served;
  EXPECT_TRUE(AppearsWithin(app + u"velmo.exe.args", 30000)) << Describe(install, log);
}

TEST_F(EndToEnd, ATamperedPackageOnTheServerIsRefusedAndNeverStored) {
  std::string bytes = ReadFileBytes(www + u"download\\quillon.zip");
  bytes[bytes.size() / 2] ^= 0x01;
  WriteFileBytes(www + u"download\\quillon.zip", bytes);
  const TRun run = RunUpdater(app + u"atualizador.exe");
  EXPECT_EQ(run.ExitCode, 1) << Describe(run, app + u"atualizador.log");
  ASSERT_EQ(run.Dialogs.size(), 1u) << Describe(run, app + u"atualizador.log");
  EXPECT_NE(run.Dialogs[0].find(L"Erro: "), std::wstring::npos);
  EXPECT_FALSE(fs::exists(Native(app + u"quillon.zip")));
  EXPECT_EQ(ReadFileBytes(app + u"velmo.ini"), kIni);
}

TEST_F(EndToEnd, APackageThatCarriesTheUpdaterItselfInstallsFully) {
  // The release ships a new atualizador.exe too: the same program with bytes added at its end.
  const String log = app + u"atualizador.log";
  const std::string newUpdater = ReadFileBytes(app + u"atualizador.exe") + "new release";
  WriteFileBytes(root + u"release\\atualizador.exe", newUpdater);
  const auto& pki = server_test::Pki();
  HostRun("VERSION=4.2.1.0 MINISIGN_KEY=" + Host(FromUtf8(pki.SecretKey)) + " bash " +
          ShellQuote(QUILLON_SOURCE_DIR "/scripts/publish.sh") + " " + Host(root + u"release") +
          " " + Host(www) + " >/dev/null");
  TRun download = RunUpdater(app + u"atualizador.exe");
  ASSERT_EQ(download.ExitCode, 0) << Describe(download, log);

  TRun install = RunUpdater(app + u"atualizador.exe");
  ASSERT_EQ(install.ExitCode, 0) << Describe(install, log);
  EXPECT_TRUE(install.Dialogs.empty()) << Describe(install, log);
  EXPECT_EQ(ReadFileBytes(app + u"atualizador.exe"), newUpdater);
  EXPECT_EQ(ReadFileBytes(app + u"velmo.exe"), newProgram);
  EXPECT_EQ(ReadFileBytes(app + u"velmo.ini"),
            "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UPDATE\r\nSerie=1\r\n"
            "AtualDataBase=1\r\n");
  EXPECT_NE(ReadFileBytes(app + u"atualizador.ini").find("VersaoInstalada=4.2.1.0"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Native(app + u"quillon.zip")));
  EXPECT_FALSE(fs::exists(Native(app + u".quillon-journal")));
  EXPECT_TRUE(AppearsWithin(app + u"velmo.exe.args", 30000)) << Describe(install, log);

  // The next start (the new updater, a download phase) removes what the old one left aside.
  TRun next = RunUpdater(app + u"atualizador.exe");
  EXPECT_EQ(next.ExitCode, 0) << Describe(next, log);
  EXPECT_FALSE(fs::exists(Native(app + u".quillon-trash")));
  EXPECT_FALSE(fs::exists(Native(app + u".quillon-backup")));
}

}  // namespace
