// What a command-line program gets from the system at start: its arguments as text, and a
// console that shows the UTF-8 it prints.
#pragma once

#include <vector>

#include "core/String.h"

namespace platform {

// The program's arguments after the program name. POSIX hands them over as UTF-8 in argv; on
// Windows they are read from the wide command line, since argv holds only the ANSI code page.
std::vector<String> ProgramArguments(int argc, char** argv);

// Makes a console the program writes to show UTF-8 output (Windows' console otherwise shows
// the OEM code page); nothing to do on POSIX. Output to files and pipes is the bytes printed.
void UseUtf8Console();

}  // namespace platform
