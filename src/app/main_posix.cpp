// The entry point on POSIX systems.
#include <vector>

#include "core/Text.h"

int UpdaterMain(const std::vector<String>& arguments);

int main(int argc, char** argv) {
  std::vector<String> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
  return UpdaterMain(arguments);
}
