// The Windows updater in a program folder it may not write, under Wine. Wine does not enforce
// folder permissions and runs every program with an elevated token, so the test switch of
// Elevation.h (an environment variable naming the program folder and a file in that folder)
// tells the updater that the folder cannot be written and that it is not elevated. The real
// atualizador.exe then starts itself through the shell's "runas" and waits: the test sees the
// second atualizador.exe, a child of the first, install the package, and the first one start
// velmo.exe after it and end with its status.
#include <gtest/gtest.h>
#include <windows.h>
// (after <windows.h>)
#include <tlhelp32.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HostShell.h"
#include "TempDir.h"
#include "TestServer.h"
#include "core/Text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

fs::path Native(const String& path) { return fs::path(std::u16string(path)); }
std::wstring Wide(const String& s) { return std::wstring(s.begin(), s.end()); }
std::string Host(const String& path) {
  return testing_support::ShellQuote(testing_support::HostPath(path));
}

// The processes of one executable name seen while a run lasted: id -> parent id.
using TSeen = std::map<DWORD, DWORD>;

void Look(const wchar_t* name, TSeen& seen) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, name) == 0) seen[entry.th32ProcessID] = entry.th32ParentProcessID;
  CloseHandle(snapshot);
}

TEST(ProtectedFolderUnderWine, TheUpdaterRelaunchesItselfElevatedAndStartsTheProgramAfter) {
  testing_support::TTempDir dir;
  const String root = dir.Path(), app = root + u"app\\", www = root + u"www\\";
  fs::create_directories(Native(app));
  fs::create_directories(Native(root + u"release\\Schemas"));
  fs::copy_file(QUILLON_ATUALIZADOR, Native(app + u"atualizador.exe"));
  fs::copy_file(QUILLON_TEST_PROBE, Native(app + u"velmo.exe"));
  const std::string newProgram = ReadFileBytes(app + u"velmo.exe") + "new release";
  WriteFileBytes(root + u"release\\velmo.exe", newProgram);
  WriteFileBytes(root + u"release\\Schemas\\nfe.xsd", "schema v2");
  const auto& pki = server_test::Pki();
  ASSERT_EQ(testing_support::RunHostCommand(
                "VERSION=4.2.1.0 MINISIGN_KEY=" + Host(FromUtf8(pki.SecretKey)) + " bash " +
                testing_support::ShellQuote(QUILLON_SOURCE_DIR "/scripts/publish.sh") + " " +
                Host(root + u"release") + " " + Host(www) + " >/dev/null"),
            0);
  fs::copy_file(Native(www + u"download\\quillon.zip"), Native(app + u"quillon.zip"));
  fs::copy_file(Native(www + u"download\\quillon.zip.minisig"),
                Native(app + u"quillon.zip.minisig"));
  WriteFileBytes(app + u"velmo.ini", "[Sistema]\r\nUpdate=UNPACK\r\n");
  WriteFileBytes(app + u"atualizador.ini", "[Servidor]\r\nChavePublica=" + pki.PublicKey + "\r\n");
  WriteFileBytes(app + u".quillon-test-unwritable", "");
  // The new main application, once started, stays long enough to be seen with its parent.
  WriteFileBytes(app + u"velmo.exe.sleep", "4000");

  ASSERT_TRUE(SetEnvironmentVariableW(L"QUILLON_TEST_UNWRITABLE", Wide(app).c_str()));
  std::wstring line = L"\"" + Wide(app) + L"atualizador.exe\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      L"C:\\", &start, &info);
  SetEnvironmentVariableW(L"QUILLON_TEST_UNWRITABLE", nullptr);
  ASSERT_TRUE(started);
  TSeen updaters, programs;
  DWORD code = STILL_ACTIVE;
  for (int waited = 0; WaitForSingleObject(info.hProcess, 50) == WAIT_TIMEOUT; waited += 50) {
    Look(L"atualizador.exe", updaters);
    Look(L"velmo.exe", programs);
    if (waited > 120000) TerminateProcess(info.hProcess, 99);
  }
  GetExitCodeProcess(info.hProcess, &code);
  // The program may start just before the updater ends, between two looks; other tests'
  // programs seen meanwhile are not it.
  auto startedBy = [&](DWORD parent) {
    for (const auto& [pid, itsParent] : programs)
      if (itsParent == parent) return true;
    return false;
  };
  for (int i = 0; i < 40 && !startedBy(info.dwProcessId); ++i, Sleep(50))
    Look(L"velmo.exe", programs);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  EXPECT_EQ(code, 0u) << "the elevated copy's status";
  // The elevated copy: another atualizador.exe, started by the first one (other tests' programs
  // may run meanwhile: only the children of these two count).
  std::vector<DWORD> copies;
  for (const auto& [pid, parent] : updaters)
    if (parent == info.dwProcessId) copies.push_back(pid);
  ASSERT_EQ(copies.size(), 1u);
  // It installed the package...
  EXPECT_EQ(ReadFileBytes(app + u"velmo.exe"), newProgram);
  EXPECT_EQ(ReadFileBytes(app + u"Schemas\\nfe.xsd"), "schema v2");
  EXPECT_EQ(ReadFileBytes(app + u"velmo.ini"), "[Sistema]\r\nUpdate=UPDATE\r\nAtualDataBase=1\r\n");
  EXPECT_FALSE(fs::exists(Native(app + u"quillon.zip")));
  // ...and the first one, not the elevated copy, started the new main application, maximised.
  int byUpdater = 0, byCopy = 0;
  for (const auto& [pid, parent] : programs) {
    byUpdater += parent == info.dwProcessId;
    byCopy += parent == copies[0];
  }
  EXPECT_EQ(byUpdater, 1);
  EXPECT_EQ(byCopy, 0);
  for (int i = 0; i < 100 && !fs::exists(Native(app + u"velmo.exe.show")); ++i) Sleep(50);
  EXPECT_EQ(ReadFileBytes(app + u"velmo.exe.show"), std::to_string(SW_SHOWMAXIMIZED) + "\n");
  // The stand-in ends after its sleep; then its folder can go.
  for (int i = 0; i < 200; ++i, Sleep(50)) {
    TSeen now;
    Look(L"velmo.exe", now);
    if (now.empty()) break;
  }
}

}  // namespace
