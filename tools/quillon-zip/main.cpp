// quillon-zip: drives the archive component from the command line.
#include <cstdio>

#include "Command.h"
#include "core/Text.h"
#include "platform/Console.h"

namespace qzip {

namespace {
// Commands register during static initialisation, whose order between source files is not fixed. A
// static inside the function is built on first use, so it exists whichever file comes first.
std::vector<TCommand>& Registry() {
  static std::vector<TCommand> commands;
  return commands;
}
}  // namespace

// Copies only the pointers, so the strings must live as long as the program, as literals do. The
// result exists to initialise the macro's static variable.
bool RegisterCommand(const TCommand& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<TCommand>& Commands() { return Registry(); }

void PrintError(int errCode, const std::string& message) {
  std::fprintf(stderr, "quillon-zip: [%d] %s\n", errCode, message.c_str());
}

}  // namespace qzip

namespace {
void Usage() {
  std::fprintf(stderr, "usage: quillon-zip COMMAND ARGS...\n");
  for (const qzip::TCommand& c : qzip::Commands())
    std::fprintf(stderr, "  quillon-zip %s %s\n      %s\n", c.Name, c.Usage, c.Summary);
}
}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8Console();
  // Commands take their arguments as UTF-8, whatever the system's own encoding of them.
  std::vector<std::string> args;
  for (const String& a : platform::ProgramArguments(argc, argv)) args.push_back(ToUtf8(a));
  if (args.empty()) {
    Usage();
    return qzip::kExitUsage;
  }
  for (const qzip::TCommand& c : qzip::Commands()) {
    // Compares the text exactly, case included; the first match runs and receives the arguments
    // without the command name.
    if (args[0] == c.Name) return c.Run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::fprintf(stderr, "quillon-zip: unknown command '%s'\n", args[0].c_str());
  Usage();
  return qzip::kExitUsage;
}
