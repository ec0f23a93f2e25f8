#include "Patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace manifest_tool {

namespace {
// libzstd's bounds for the window of a 64-bit build (ZSTD_WINDOWLOG_MIN, ZSTD_WINDOWLOG_MAX_64).
constexpr int kMinWindowLog = 10, kMaxWindowLog = 31;
}  // namespace

int PatchWindowLog(size_t oldSize, size_t newSize) {
  // As zstd --patch-from does: one more than the highest bit of the larger size, so the whole
  // old content stays within reach of the whole new one.
  const size_t largest = std::max(oldSize, newSize);
  int log = 0;
  while (log < 63 && (size_t(1) << log) <= largest) ++log;
  return std::clamp(log, kMinWindowLog, kMaxWindowLog);
}

std::string MakePatch(std::string_view oldContent, std::string_view newContent) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!cctx) throw std::runtime_error("zstd: out of memory");
  auto check = [](size_t result) {
    if (ZSTD_isError(result))
      throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(result));
    return result;
  };
  ZSTD_CCtx* c = cctx.get();
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 19));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog,
                               PatchWindowLog(oldContent.size(), newContent.size())));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1));
  check(ZSTD_CCtx_setPledgedSrcSize(c, newContent.size()));
  check(ZSTD_CCtx_refPrefix(c, oldContent.data(), oldContent.size()));
  std::string frame(ZSTD_compressBound(newContent.size()), '\0');
  frame.resize(
      check(ZSTD_compress2(c, frame.data(), frame.size(), newContent.data(), newContent.size())));
  return frame;
}

}  // namespace manifest_tool
