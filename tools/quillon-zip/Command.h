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

// Exit statuses, all below 126 so that a shell never takes one for a signal (128 + signal) or a
// command it could not run. The component's code and message go to the standard error.
enum TExitStatus : int {
  kExitOk = 0,         // done; entries left out only by the user's choice, if any
  kExitSkipped = 1,    // done, but at least one entry was skipped because of an error
  kExitUsage = 2,      // a bad command line
  kExitArchive = 3,    // the archive cannot be read: missing, unreadable or not a valid archive
  kExitFailed = 4,     // the operation stopped on an error (entries before it may be written)
  kExitCancelled = 5,  // cancelled by an interrupt (Ctrl+C, SIGINT, SIGTERM), whenever it came
};

// Prints "quillon-zip: [code] message" to the standard error.
void PrintError(int errCode, const std::string& message);

}  // namespace qzip

#define ZIP_COMMAND(name, usage, summary, fn) \
  static const bool qzip_registered_##fn = ::qzip::RegisterCommand({name, usage, summary, fn})
