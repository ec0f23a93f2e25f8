// A stand-in for the main application in the delta-update tests: a real program of several
// megabytes (it carries the utility class and the download code), built twice from this file
// as two releases one small code change apart (QUILLON_FIXTURE_RELEASE 1 and 2).
#include <cstdio>

#include "core/Text.h"
#include "util/UUtils.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;  // started by the updater after an install: nothing to do
  const String number = FromUtf8(argv[1]);
#if QUILLON_FIXTURE_RELEASE >= 2
  // Release 2 also accepts a CPF.
  if (TUtil::ValidaCPF(number)) {
    std::printf("CPF %s\n", ToUtf8(TUtil::FormataCPF(number)).c_str());
    return 0;
  }
#endif
  if (!TUtil::ValidaCNPJ(number)) return 1;
  std::printf("CNPJ %s\n", ToUtf8(TUtil::FormataCNPJ(number)).c_str());
  // Referenced so that the program is as large as a real client of the update code.
  if (argc > 2) TUtil::ServerResponseToFile(FromUtf8(argv[2]));
  return 0;
}
