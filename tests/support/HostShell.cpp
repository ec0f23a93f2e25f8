#include "HostShell.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

int RunHostCapture(const std::string& command, std::string& output) {
  std::random_device random;
  const std::string hostFile =
      "/tmp/quillon-host-" + std::to_string(random()) + std::to_string(random()) + ".out";
  const int status = RunHostCommand("(" + command + ") > " + hostFile + " 2>&1");
  const String file = PathFromHost(hostFile);
  const std::filesystem::path local(std::u16string(file.begin(), file.end()));
  std::ifstream in(local, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  output = text.str();
  in.close();
  std::error_code ignored;
  std::filesystem::remove(local, ignored);
  return status;
}

bool HostHasTool(const std::string& name) {
  return RunHostCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace testing_support
