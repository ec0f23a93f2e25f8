// The entry point on Windows: a GUI-subsystem program (linked with -mwindows -municode), which
// the C runtime starts at wWinMain. Its command line (without the program's name) is split by
// the Windows rules. The other arguments' types are only named here: Windows' headers belong
// to the platform and toolkit layers.
#include <vector>

#include "core/String.h"
#include "platform/Path.h"

int UpdaterMain(const std::vector<String>& arguments);

struct HINSTANCE__;

extern "C" int wWinMain(HINSTANCE__* /*instance*/, HINSTANCE__* /*previous*/, wchar_t* commandLine,
                        int /*show*/) {
  // wchar_t is UTF-16 on Windows, as String is. A program name stands in front, so that the
  // arguments are split by the rules for arguments.
  String line = u"atualizador ";
  for (const wchar_t* c = commandLine; c && *c; ++c) line += char16_t(*c);
  std::vector<String> arguments = platform::SplitCommandLine(line);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return UpdaterMain(arguments);
}
