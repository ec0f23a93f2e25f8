// A stand-in program for the tests that start processes, the same on every system. Beside its
// own file it writes what it saw: "<exe>.cwd" its working folder; on Windows "<exe>.show" the
// window show command it was started with (STARTUPINFO's, or "default" when none was given);
// last "<exe>.args" its arguments joined by blanks (as the shell's echo "$@" would). Then it
// sleeps "<exe>.sleep" milliseconds and exits with the number in "<exe>.code" (0 when those
// files are missing).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ShowCommand.h"
#include "core/Text.h"
#include "platform/Console.h"
#include "platform/Env.h"

namespace fs = std::filesystem;

namespace {

fs::path Native(const String& path) { return fs::path(std::u16string(path)); }

long NumberIn(const String& path) {
  std::ifstream in(Native(path));
  long n = 0;
  return in >> n ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const String self = platform::Env::Default().ExecutablePath();
  std::string args;
  for (const String& a : platform::ProgramArguments(argc, argv))
    args += (args.empty() ? "" : " ") + ToUtf8(a);
  std::ofstream(Native(self + u".cwd"), std::ios::binary)
      << ToUtf8(fs::current_path().u16string()) << "\n";
  if (const auto show = StartupShowCommand())
    std::ofstream(Native(self + u".show"), std::ios::binary) << *show << "\n";
  std::ofstream(Native(self + u".args"), std::ios::binary) << args << "\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(NumberIn(self + u".sleep")));
  return int(NumberIn(self + u".code"));
}
