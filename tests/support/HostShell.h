// The shell of the machine that runs the tests, for the peers they use (zip, unzip, minisign,
// openssl, python3, nginx). On Linux that is the test's own system; a Windows test program runs
// under Wine on a Linux host, and reaches the host's shell and tools the same way.
#pragma once

#include <string>

#include "core/String.h"

namespace testing_support {

// Runs `command` with the host's /bin/sh and answers its exit status (-1 when it could not be
// run or was killed). Blocks until the command has ended.
int RunHostCommand(const std::string& command);

// Runs `command` like RunHostCommand and answers in `output` what it wrote to its standard
// output and error.
int RunHostCapture(const std::string& command, std::string& output);

// True when the host has the program `name` on its PATH.
bool HostHasTool(const std::string& name);

// `path` (a path of this program's system) as the host's shell names it, UTF-8. Unchanged on
// Linux; under Wine the Unix path of an absolute Windows path (drive or share), any other text
// unchanged.
std::string HostPath(StringView path);

// A path the host gave (UTF-8) as this program's system names it. Unchanged on Linux.
String PathFromHost(const std::string& hostPath);

// True when this is a Windows program running under Wine (where a few answers differ from
// Windows'); false on Windows itself and on Linux.
bool RunningUnderWine();

// `text` quoted for the host's shell.
std::string ShellQuote(const std::string& text);

}  // namespace testing_support
