// Downloads one signed package the way the updater's download phase does: into quillon.zip in
// this executable's folder, with the settings of this executable's own INI (section Servidor).
// Usage: bench_download <package address>. Exit code 0 on success; the failure on stderr.
#include <cstdio>

#include "core/Exception.h"
#include "core/Text.h"
#include "util/UUtils.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <package address>\n", argv[0]);
    return 2;
  }
  try {
    TUtil::ServerResponseToFile(FromUtf8(argv[1]));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
