#include "platform/Console.h"

#include "core/Text.h"

namespace platform {

std::vector<String> ProgramArguments(int argc, char** argv) {
  std::vector<String> args;
  for (int i = 1; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
  return args;
}

void UseUtf8Console() {}

}  // namespace platform
