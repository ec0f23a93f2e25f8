// The deflate decoder on arbitrary bytes, against zlib: the first byte chooses the size of the
// pieces it is fed in, the rest is a raw deflate stream. The decoder must end exactly where
// zlib ends the stream, with zlib's bytes, and wherever else it stops, hand over only bytes
// zlib gives too (the codec lets zlib go on from there).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/extract/ZMInflate.h"

namespace {

struct TKeep : TZMInflate::TSink {
  std::string Out;
  bool Put(const uint8_t* data, size_t size) override {
    Out.append(reinterpret_cast<const char*>(data), size);
    return Out.size() <= (size_t(64) << 20);  // a bomb stops here, as a full disk would
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t(data[0]) * 37 + 1;
  const uint8_t* stream = data + 1;
  const size_t n = size - 1;

  TKeep keep;
  TZMInflate decoder;
  TZMInflate::TVerdict v = TZMInflate::Going;
  for (size_t at = 0; v == TZMInflate::Going; at += piece) {
    const size_t part = std::min(piece, n - std::min(at, n));
    if (part) std::memcpy(decoder.Space(part), stream + at, part);
    v = decoder.Commit(part, at + part >= n, keep);
  }
  if (v == TZMInflate::Stopped) return 0;

  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) abort();
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = uInt(n);
  std::string out;
  static char buf[1 << 16];
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK && z.avail_out == 0 && out.size() <= (size_t(64) << 20));
  inflateEnd(&z);
  if (out.size() > (size_t(64) << 20)) return 0;

  if ((v == TZMInflate::Ended) != (r == Z_STREAM_END)) abort();
  if (v == TZMInflate::Ended ? keep.Out != out : out.compare(0, keep.Out.size(), keep.Out) != 0)
    abort();
  if (keep.Out.size() != decoder.Output() && v == TZMInflate::Ended) abort();
  return 0;
}
