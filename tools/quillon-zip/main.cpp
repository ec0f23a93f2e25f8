// quillon-zip: drives the archive component from the command line.
#include <cstdio>
#include <cstring>

#include "Command.h"

namespace qzip {

namespace {
std::vector<TCommand>& Registry() {
  static std::vector<TCommand> commands;
  return commands;
}
}  // namespace

bool RegisterCommand(const TCommand& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<TCommand>& Commands() { return Registry(); }

int ExitStatus(int errCode) { return errCode >= 0 && errCode <= 254 ? errCode : 255; }

}  // namespace qzip

namespace {
void Usage() {
  std::fprintf(stderr, "usage: quillon-zip COMMAND ARGS...\n");
  for (const qzip::TCommand& c : qzip::Commands())
    std::fprintf(stderr, "  quillon-zip %s %s\n      %s\n", c.Name, c.Usage, c.Summary);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  for (const qzip::TCommand& c : qzip::Commands()) {
    if (std::strcmp(c.Name, argv[1]) == 0)
      return c.Run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "quillon-zip: unknown command '%s'\n", argv[1]);
  Usage();
  return 2;
}
