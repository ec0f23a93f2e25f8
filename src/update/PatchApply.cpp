#include "update/PatchApply.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Format.h"
#include "core/Text.h"
#include "update/ContentHash.h"

namespace update {

namespace {

struct TFreeDCtx {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The smallest window log that covers `bytes` (at least zstd's minimum).
int WindowLogFor(int64_t bytes) {
  int log = 10;
  while (log < 31 && (int64_t(1) << log) < bytes) ++log;
  return log;
}

String ZstdError(size_t code) { return FromUtf8(ZSTD_getErrorName(code)); }

}  // namespace

bool ApplyPatch(std::string_view reference, platform::TFileHandle& patch,
                platform::TFileHandle& out, int64_t size, std::string& sha256, String& reason) {
  if (size < 0 || size > kMaxPatchedFile || int64_t(reference.size()) > kMaxPatchedFile) {
    reason = u"arquivo grande demais para um patch";
    return false;
  }
  std::unique_ptr<ZSTD_DCtx, TFreeDCtx> context(ZSTD_createDCtx());
  if (!context) {
    reason = u"memória insuficiente para aplicar o patch";
    return false;
  }
  // The window a patch may ask for: what covers the larger of the two contents, once more for
  // the rounding of the frame's window descriptor.
  const int windowLogMax =
      std::min(31, WindowLogFor(std::max<int64_t>(int64_t(reference.size()), size)) + 1);
  size_t rc = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, windowLogMax);
  if (!ZSTD_isError(rc))
    rc = ZSTD_DCtx_refPrefix(context.get(), reference.data(), reference.size());
  if (ZSTD_isError(rc)) {
    reason = u"patch: " + ZstdError(rc);
    return false;
  }
  std::vector<char> input(ZSTD_DStreamInSize()), output(ZSTD_DStreamOutSize());
  TSha256 hash;
  int64_t written = 0;
  bool frameEnded = false;
  // One step of the decoder over `in`: its output goes to the file and the hash.
  auto step = [&](ZSTD_inBuffer& in) {
    ZSTD_outBuffer outBuffer{output.data(), output.size(), 0};
    const size_t pending = ZSTD_decompressStream(context.get(), &outBuffer, &in);
    if (ZSTD_isError(pending)) {
      reason = u"patch danificado: " + ZstdError(pending);
      return false;
    }
    if (int64_t(outBuffer.pos) > size - written) {
      reason = u"o patch gera mais bytes que o arquivo";
      return false;
    }
    if (int err = out.Write(output.data(), outBuffer.pos)) {
      reason = Format(u"não foi possível gravar o arquivo (erro de sistema %d)", {err});
      return false;
    }
    hash.Update(output.data(), outBuffer.pos);
    written += int64_t(outBuffer.pos);
    frameEnded = pending == 0;
    if (!frameEnded && in.size == 0 && outBuffer.pos == 0) {
      reason = u"o patch termina antes do fim";
      return false;
    }
    return true;
  };
  for (;;) {
    size_t got = 0;
    if (int err = patch.Read(input.data(), input.size(), got)) {
      reason = Format(u"não foi possível ler o patch (erro de sistema %d)", {err});
      return false;
    }
    if (got == 0) break;
    ZSTD_inBuffer in{input.data(), got, 0};
    while (in.pos < in.size) {
      if (frameEnded) {
        reason = u"o patch tem dados depois do seu fim";
        return false;
      }
      if (!step(in)) return false;
    }
  }
  // The decoder may still hold output after the last input byte.
  while (!frameEnded) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    if (!step(in)) return false;
  }
  if (written != size) {
    reason = Format(u"o patch gerou %d bytes e o arquivo tem %d", {written, size});
    return false;
  }
  sha256 = hash.HexFinal();
  return true;
}

}  // namespace update
