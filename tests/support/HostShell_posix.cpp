#include <sys/wait.h>

#include <cstdlib>

#include "HostShell.h"
#include "core/Text.h"

namespace testing_support {

int RunHostCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string HostPath(StringView path) { return ToUtf8(path); }

String PathFromHost(const std::string& hostPath) { return FromUtf8(hostPath); }

bool RunningUnderWine() { return false; }

}  // namespace testing_support
