// The commands of quillon-zip. Each command lives in its own cmd_<name>.cpp and registers
// itself with ZIP_COMMAND; main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

namespace qzip {

// Runs a command with its arguments (after the command name); answers the exit status.
using TCommandFn = int (*)(const std::vector<std::string>& args);

struct TCommand {
  const char* Name;
  const char* Usage;    // arguments, e.g. "ARCHIVE"
  const char* Summary;  // one line
  TCommandFn Run;
};

// Registers a command (called by ZIP_COMMAND at start-up).
bool RegisterCommand(const TCommand& command);
const std::vector<TCommand>& Commands();

// The exit status for a component result: the message id, or 255 when it does not fit.
int ExitStatus(int errCode);

}  // namespace qzip

#define ZIP_COMMAND(name, usage, summary, fn) \
  static const bool qzip_registered_##fn = ::qzip::RegisterCommand({name, usage, summary, fn})
