// Applies one patch with the updater's code: bench_patch OLD PATCH NEW SIZE. Prints the time
// taken and the throughput of the new content; run under /usr/bin/time for the peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "update/PatchApply.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_patch OLD PATCH NEW SIZE\n");
    return 2;
  }
  platform::Env& env = platform::Env::Default();
  const auto start = std::chrono::steady_clock::now();
  std::string old;
  if (platform::ReadWholeFile(FromUtf8(argv[1]), old) != 0) return 1;
  std::unique_ptr<platform::TFileHandle> patch, out;
  if (env.OpenFile(FromUtf8(argv[2]), platform::TAccess::Read, platform::TShare::DenyWrite,
                   platform::TCreate::OpenExisting, patch) ||
      env.OpenFile(FromUtf8(argv[3]), platform::TAccess::ReadWrite, platform::TShare::Exclusive,
                   platform::TCreate::CreateAlways, out))
    return 1;
  std::string sha;
  String reason;
  const int64_t size = std::atoll(argv[4]);
  if (!update::ApplyPatch(old, *patch, *out, size, sha, reason)) {
    std::fprintf(stderr, "%s\n", ToUtf8(reason).c_str());
    return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f s, %.0f MB/s of new content, sha256 %s\n", s, size / s / 1e6, sha.c_str());
  return 0;
}
