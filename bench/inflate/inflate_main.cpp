// Times, on each file given, compressed here as a raw deflate stream (zlib, level 6): zlib's
// inflate, ISA-L's inflate, libdeflate and TZMInflate decoding it, the streaming ones in pieces
// of 256 KiB. Prints the best of several runs (processor time) and each one's ratio to zlib; a
// decoder whose byte count (or, for TZMInflate, whose bytes) differ is marked WRONG.
//   bench_inflate [--runs N] FILE...
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/ZMInflate.h"

namespace {

constexpr size_t kPiece = 256 * 1024;

std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each decoder answers the bytes it produced.
uint64_t Zlib(const std::string& in, std::vector<uint8_t>& out) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  uint64_t total = 0;
  int r = Z_OK;
  for (size_t at = 0; at < in.size() && r != Z_STREAM_END; at += kPiece) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data())) + at;
    z.avail_in = uInt(std::min(kPiece, in.size() - at));
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0 && r == Z_OK);
    if (r != Z_OK && r != Z_STREAM_END) break;
  }
  inflateEnd(&z);
  return total;
}

uint64_t Isal(const std::string& in, std::vector<uint8_t>& out) {
  auto s = std::make_unique<inflate_state>();
  isal_inflate_init(s.get());
  s->crc_flag = ISAL_DEFLATE;
  uint64_t total = 0;
  for (size_t at = 0; at < in.size() && s->block_state != ISAL_BLOCK_FINISH; at += kPiece) {
    s->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in.data())) + at;
    s->avail_in = uint32_t(std::min(kPiece, in.size() - at));
    do {
      s->next_out = out.data();
      s->avail_out = uint32_t(out.size());
      if (isal_inflate(s.get()) < 0) return total;
      total += out.size() - s->avail_out;
    } while (s->avail_out == 0 && s->block_state != ISAL_BLOCK_FINISH);
  }
  return total;
}

// The decoder's output must be the file's bytes: each block it hands over is compared.
struct TCompare : TZMInflate::TSink {
  const std::string& Expected;
  size_t At = 0;
  bool Same = true;
  explicit TCompare(const std::string& expected) : Expected(expected) {}
  bool Compare = true;  // off for the timed runs, after one run compared
  bool Put(const uint8_t* data, size_t size) override {
    Same = Same && At + size <= Expected.size() &&
           (!Compare || std::memcmp(Expected.data() + At, data, size) == 0);
    At += size;
    return true;
  }
};

uint64_t Inflate(TZMInflate& inflate, const std::string& in, const std::string& data,
                 bool compare) {
  inflate.Reset();
  TCompare sink(data);
  sink.Compare = compare;
  TZMInflate::TVerdict v = TZMInflate::Going;
  for (size_t at = 0; at < in.size() && v == TZMInflate::Going; at += kPiece) {
    const size_t n = std::min(kPiece, in.size() - at);
    std::memcpy(inflate.Space(n), in.data() + at, n);
    v = inflate.Commit(n, at + n == in.size(), sink);
  }
  return v == TZMInflate::Ended && sink.Same ? inflate.Output() : 0;
}

// The processor time of this thread: on a shared machine it varies far less than the wall
// clock, as the time the processor spends on others is not counted.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Best(int runs, const std::function<uint64_t()>& run, uint64_t expected, bool& right) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double start = ThreadSeconds();
    right = run() == expected && right;
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: bench_inflate [--runs N] FILE...\n");
    return 2;
  }
  std::printf("%-28s %9s %9s  %-10s %8s %8s %8s\n", "file", "MB", "deflated", "decoder", "best s",
              "MB/s", "x zlib");
  for (int a = first; a < argc; ++a) {
    std::ifstream f(argv[a], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), {});
    if (!f.good() && !f.eof()) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[a]);
      return 1;
    }
    const std::string comp = Deflate(data);
    std::vector<uint8_t> out(kPiece), whole(data.size() + 1);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    TZMInflate inflate;
    bool compared = false;
    const struct {
      const char* Name;
      std::function<uint64_t()> Run;
    } decoders[] = {
        {"zlib", [&] { return Zlib(comp, out); }},
        {"isa-l", [&] { return Isal(comp, out); }},
        {"libdeflate",
         [&] {
           size_t n = 0;
           return libdeflate_deflate_decompress(d, comp.data(), comp.size(), whole.data(),
                                                whole.size(), &n) == LIBDEFLATE_SUCCESS
                      ? uint64_t(n)
                      : 0;
         }},
        {"inflate",
         [&] {
           const uint64_t n = Inflate(inflate, comp, data, !compared);
           compared = true;
           return n;
         }},
    };
    double zlib = 0;
    bool allRight = true;
    for (const auto& dec : decoders) {
      bool right = true;
      const double s = Best(runs, dec.Run, data.size(), right);
      if (zlib == 0) zlib = s;
      allRight = allRight && right;
      const std::string name = std::string(argv[a]).substr(std::string(argv[a]).rfind('/') + 1);
      std::printf("%-28s %9.1f %9.1f  %-10s %8.3f %8.0f %8.2f%s\n", name.c_str(), data.size() / 1e6,
                  comp.size() / 1e6, dec.Name, s, data.size() / s / 1e6, s / zlib,
                  right ? "" : "  WRONG");
    }
    libdeflate_free_decompressor(d);
    if (!allRight) return 1;
  }
  return 0;
}
