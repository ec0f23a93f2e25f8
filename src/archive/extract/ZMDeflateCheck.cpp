#include "archive/extract/ZMDeflateCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian");

// Zero bytes after the real ones, so that reading a few symbols past the end stays in the buffer
// (the check then sees the position beyond the bytes and stops).
constexpr size_t kPad = 32;
// Before the last bytes arrive, a header is read only with this many bytes at hand (a dynamic
// header takes at most 563) and a symbol only with 16 (at most 48 bits).
constexpr uint64_t kHeaderBytes = 640;
constexpr uint64_t kSymbolBytes = 16;

enum TKind { kCodes, kLens, kDists };

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Every number of kFastBits bits with its bits in reverse order: a code of `len` bits, shifted
// up to kFastBits, reverses to the stream's order of its bits.
struct TReversed {
  uint16_t Bits[1 << TZMDeflateCheck::TCode::kFastBits];
  constexpr TReversed() : Bits() {
    constexpr int n = TZMDeflateCheck::TCode::kFastBits;
    for (unsigned v = 0; v < (1u << n); ++v) {
      unsigned r = 0;
      for (int b = 0; b < n; ++b) r |= ((v >> b) & 1u) << (n - 1 - b);
      Bits[v] = uint16_t(r);
    }
  }
};
constexpr TReversed kReversed;

// The extra bits that follow symbol `sym` of a code of this kind.
unsigned ExtraBits(unsigned sym, TKind kind) {
  if (kind == kLens) return sym >= 257 && sym < 257 + 29 ? kLengthExtra[sym - 257] : 0;
  if (kind == kDists) return sym < 30 ? kDistExtra[sym] : 0;
  return 0;
}

// Builds `c` from `n` code lengths with zlib's acceptance rules: an over-subscribed set is
// refused; an incomplete one is accepted only for literal/length and distance codes of a single
// one-bit code (zlib reports the unused pattern when it is met); a distance code without any
// symbol is accepted (using it is the fault). A code-length code without symbols is refused
// here: zlib reads only zero lengths through it and then misses the end-of-block code.
// The direct table is built for codes of up to `bits` bits, its first 2^bits entries.
bool Build(TZMDeflateCheck::TCode& c, const uint8_t* lens, int n, TKind kind,
           int bits = TZMDeflateCheck::TCode::kFastBits) {
  std::memset(c.Count, 0, sizeof c.Count);
  std::memset(c.Fast, 0, sizeof c.Fast[0] << bits);
  for (int i = 0; i < n; ++i) ++c.Count[lens[i]];
  c.Count[0] = 0;
  c.Complete = false;
  int max = 15;
  while (max >= 1 && c.Count[max] == 0) --max;
  if (max == 0) return kind == kDists;
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - c.Count[len];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == kCodes || max != 1)) return false;
  c.Complete = left == 0;
  uint16_t offset[16];
  offset[1] = 0;
  for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + c.Count[len]);
  for (int sym = 0; sym < n; ++sym)
    if (lens[sym]) c.Symbol[offset[lens[sym]]++] = uint16_t(sym);
  // Canonical codes in order of length, then symbol; the short ones into the direct table,
  // indexed by the stream's next bits (the code's bits reversed, whatever the table's width).
  constexpr int kBits = TZMDeflateCheck::TCode::kFastBits;
  unsigned code = 0, index = 0;
  for (int len = 1; len <= bits; ++len) {
    for (unsigned k = 0; k < c.Count[len]; ++k, ++code, ++index) {
      const unsigned rev = kReversed.Bits[code << (kBits - len)];
      const unsigned sym = c.Symbol[index];
      const uint32_t entry = uint32_t(sym << 8 | ExtraBits(sym, kind) << 4 | unsigned(len));
      for (unsigned j = rev; j < (1u << bits); j += 1u << len) c.Fast[j] = entry;
    }
    code <<= 1;
  }
  return true;
}

// The symbol at the start of `bits` (the stream's next bits, first in the lowest bit) and its
// length, walking the code's lengths one bit at a time (for codes longer than the direct
// table's); -1 for a pattern the code does not use.
inline int DecodeLong(const TZMDeflateCheck::TCode& c, uint64_t bits, unsigned& len) {
  int code = 0, first = 0, index = 0;
  for (unsigned l = 1; l < 16; ++l) {
    code |= int(bits >> (l - 1)) & 1;
    const int count = c.Count[l];
    if (code - first < count) {
      len = l;
      return c.Symbol[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

}  // namespace

namespace {

// The fixed codes, built once for every check.
struct TFixedCodes {
  TZMDeflateCheck::TCode Lit, Dist;
  TFixedCodes() {
    uint8_t lens[288];
    for (int i = 0; i < 288; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Build(Lit, lens, 288, kLens);
    for (int i = 0; i < 32; ++i) lens[i] = 5;
    Build(Dist, lens, 32, kDists);
  }
};

const TFixedCodes& FixedCodes() {
  static const TFixedCodes codes;
  return codes;
}

}  // namespace

TZMDeflateCheck::TZMDeflateCheck() { Reset(); }

void TZMDeflateCheck::Reset() {
  FVerdict = Going;
  FStep = Header;
  FFinal = false;
  FOut = 0;
  FStoredLeft = 0;
  FAvail = 0;
  FBit = 0;
  if (FCapacity < kPad) {
    FBuf.reset(new uint8_t[kPad]);
    FCapacity = kPad;
  }
  std::memset(FBuf.get(), 0, kPad);
}

uint64_t TZMDeflateCheck::Peek() const {
  uint64_t v;
  std::memcpy(&v, FBuf.get() + (FBit >> 3), sizeof v);
  return v >> (FBit & 7);
}

bool TZMDeflateCheck::Fail() {
  FVerdict = Unclean;
  return false;
}

TZMDeflateCheck::TVerdict TZMDeflateCheck::Feed(const uint8_t* data, size_t size, bool last) {
  if (FVerdict != Going) return FVerdict;
  // Keep the bytes from the current position on, then the new ones, then the padding.
  const size_t from = size_t(FBit >> 3);
  const size_t keep = FAvail - from;
  const size_t need = keep + size + kPad;
  if (need > FCapacity) {
    const size_t capacity = std::max(need, FCapacity * 2);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (keep) std::memcpy(grown.get(), FBuf.get() + from, keep);
    FBuf = std::move(grown);
    FCapacity = capacity;
  } else if (from && keep) {
    std::memmove(FBuf.get(), FBuf.get() + from, keep);
  }
  FBit &= 7;
  if (size) std::memcpy(FBuf.get() + keep, data, size);
  std::memset(FBuf.get() + keep + size, 0, kPad);
  FAvail = keep + size;

  bool moved = true;
  while (moved && FVerdict == Going) {
    switch (FStep) {
      case Header: moved = StepHeader(last); break;
      case Stored: moved = StepStored(); break;
      case Codes: moved = StepCodes(last); break;
      case Done:
        FVerdict = Ended;
        moved = false;
        break;
    }
  }
  if (FVerdict == Going && last) FVerdict = Unclean;
  return FVerdict;
}

bool TZMDeflateCheck::StepHeader(bool last) {
  if (!last && FAvail * 8 < FBit + kHeaderBytes * 8) return false;
  const uint64_t v = Peek();
  FFinal = (v & 1) != 0;
  const unsigned type = unsigned(v >> 1) & 3;
  FBit += 3;
  switch (type) {
    case 0: {
      FBit = (FBit + 7) & ~uint64_t(7);
      if (FBit + 32 > FAvail * 8) return Fail();
      const uint8_t* p = FBuf.get() + (FBit >> 3);
      const unsigned len = p[0] | p[1] << 8, nlen = p[2] | p[3] << 8;
      if (len != (~nlen & 0xFFFFu)) return Fail();
      FBit += 32;
      FStoredLeft = len;
      FStep = Stored;
      return true;
    }
    case 1:  // its codes 286-287 and 30-31 are faults
      FCurLit = &FixedCodes().Lit;
      FCurDist = &FixedCodes().Dist;
      FPairable = false;
      break;
    case 2:
      if (!ReadDynamic()) return Fail();
      FCurLit = &FLit;
      FCurDist = &FDist;
      // At most 286 literal/length and 30 distance codes, every pattern a symbol.
      FPairable = FLit.Complete && FDist.Complete;
      break;
    default: return Fail();
  }
  if (Past()) return Fail();
  FStep = Codes;
  return true;
}

bool TZMDeflateCheck::ReadDynamic() {
  uint64_t v = Peek();
  const unsigned nlen = (v & 31) + 257, ndist = ((v >> 5) & 31) + 1, ncode = ((v >> 10) & 15) + 4;
  FBit += 14;
  if (nlen > 286 || ndist > 30) return false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint8_t lens[320] = {};
  v = Peek();
  for (unsigned i = 0; i < ncode; ++i) lens[kOrder[i]] = uint8_t((v >> (3 * i)) & 7);
  FBit += 3 * ncode;
  if (Past()) return false;
  // The code-length code: complete (Build refuses it otherwise) and of at most 7 bits, so
  // that its direct table of 7 bits holds every symbol.
  TCode& cl = FDist;  // free until the distance code is built
  if (!Build(cl, lens, 19, kCodes, 7)) return false;
  std::memset(lens, 0, sizeof lens);
  unsigned have = 0;
  while (have < nlen + ndist) {
    v = Peek();
    const uint32_t e = cl.Fast[v & 127];
    const unsigned sym = e >> 8, len = e & 15u;
    v >>= len;
    FBit += len;
    if (sym < 16) {
      lens[have++] = uint8_t(sym);
    } else {
      uint8_t value = 0;
      unsigned copy;
      if (sym == 16) {
        if (have == 0) return false;
        value = lens[have - 1];
        copy = 3 + (v & 3);
        FBit += 2;
      } else if (sym == 17) {
        copy = 3 + (v & 7);
        FBit += 3;
      } else {
        copy = 11 + (v & 127);
        FBit += 7;
      }
      if (have + copy > nlen + ndist) return false;
      while (copy--) lens[have++] = value;
    }
    if (Past()) return false;
  }
  if (lens[256] == 0) return false;
  return Build(FLit, lens, int(nlen), kLens) && Build(FDist, lens + nlen, int(ndist), kDists);
}

bool TZMDeflateCheck::StepStored() {
  const uint64_t at = FAvail - (FBit >> 3);
  const uint32_t n = uint32_t(at < FStoredLeft ? at : FStoredLeft);
  FBit += uint64_t(n) * 8;
  FOut += n;
  FStoredLeft -= n;
  if (FStoredLeft > 0) return false;
  FStep = FFinal ? Done : Header;
  return true;
}

namespace {

using TChain = TZMDeflateCheck::TChain;
constexpr uint64_t kMask = (1u << TZMDeflateCheck::TCode::kFastBits) - 1;

[[gnu::always_inline]] inline uint64_t Position(const TChain& c, const uint8_t* buf) {
  return uint64_t(c.P - buf) * 8 - c.Left;
}

// Tops the register up to at least 56 bits with one unaligned load (a length and its distance
// take at most 48).
[[gnu::always_inline]] inline void Refill(TChain& c) {
  uint64_t word;
  std::memcpy(&word, c.P, sizeof word);
  c.Bits |= word << c.Left;
  c.P += (63 - c.Left) >> 3;
  c.Left |= 56;
}

TChain ChainAt(const uint8_t* buf, uint64_t bit, uint64_t out) {
  TChain c{buf + (bit >> 3), 0, 0, out};
  Refill(c);
  c.Bits >>= bit & 7;
  c.Left -= unsigned(bit & 7);
  return c;
}

// A symbol at the start of `v`, its length and its extra bits: from the direct table, else the
// slow way; -1 for a pattern the code does not use.
[[gnu::always_inline]] inline int Symbol(const TZMDeflateCheck::TCode& c, uint64_t v, TKind kind,
                                         unsigned& len, unsigned& extra) {
  const uint32_t e = c.Fast[v & kMask];
  if (e) {
    len = e & 15u;
    extra = (e >> 4) & 15u;
    return int(e >> 8);
  }
  const int sym = DecodeLong(c, v, len);
  extra = sym < 0 ? 0 : ExtraBits(unsigned(sym), kind);
  return sym;
}

// Passes one literal, or one length and its distance, in a block where neither can be a fault;
// false, passing nothing, at an end-of-block code (or anything else).
[[gnu::always_inline]] inline bool Pass(TChain& c, const TZMDeflateCheck::TCode& lit,
                                        const TZMDeflateCheck::TCode& dist) {
  Refill(c);
  unsigned len, extra;
  const int sym = Symbol(lit, c.Bits, kLens, len, extra);
  if (unsigned(sym) < 256) {
    c.Bits >>= len;
    c.Left -= len;
    ++c.Out;
    return true;
  }
  if (sym <= 256 || sym >= 257 + 29) return false;
  const unsigned length = kLengthBase[sym - 257] + unsigned((c.Bits >> len) & ((1u << extra) - 1));
  const unsigned used = len + extra;
  const uint64_t rest = c.Bits >> used;
  unsigned dlen, dextra;
  const int d = Symbol(dist, rest, kDists, dlen, dextra);
  if (unsigned(d) >= 30) return false;
  c.Bits = rest >> (dlen + dextra);
  c.Left -= used + dlen + dextra;
  c.Out += length;
  return true;
}

// Paired: how far ahead the second chain starts, and the most symbols it passes.
constexpr uint64_t kSpan = 8192;
constexpr size_t kRecords = kSpan;
// Distances reach back at most this far: from here on, none is before the stream's first byte.
constexpr uint64_t kWindow = 32768;

}  // namespace

// Follows a block where no symbol can be a fault with two chains at once, whose look-ups the
// processor overlaps: `a` from where it stands, a second one from kSpan bits further. The second
// may misread its first symbols, but a prefix code falls back in step within a few; `a` runs on
// until it starts a symbol where the second one started one, and from there the second one's
// reading is the stream's. Leaves `a` at a symbol start of the stream: the second chain's last,
// or its own when the two never met (an end-of-block code first, or past the second's reach).
void TZMDeflateCheck::Paired(TChain& chain, uint64_t limit) {
  // Both chains in locals, which the records written meanwhile cannot alias.
  TChain a = chain;
  const uint8_t* const buf = FBuf.get();
  const TCode& lit = *FCurLit;
  const TCode& dist = *FCurDist;
  if (!FRecords) FRecords.reset(new uint32_t[2 * kRecords]);
  uint32_t* const at = FRecords.get();
  uint32_t* const outs = at + kRecords;
  const uint64_t m = Position(a, buf) + kSpan;
  TChain b = ChainAt(buf, m, 0);
  size_t n = 0;
  bool second = true;
  while (Position(a, buf) < m) {
    if (second) {
      const uint64_t pb = Position(b, buf);
      at[n] = uint32_t(pb - m);
      outs[n] = uint32_t(b.Out);
      ++n;
      second = pb <= limit && n < kRecords && Pass(b, lit, dist);
    }
    if (!Pass(a, lit, dist)) break;
  }
  for (size_t j = 0;;) {
    const uint64_t pa = Position(a, buf);
    if (pa < m) break;  // at an end-of-block code before the second chain's start
    while (j < n && m + at[j] < pa) ++j;
    if (j == n) break;
    if (m + at[j] == pa) {
      a = ChainAt(buf, m + at[n - 1], a.Out + (outs[n - 1] - outs[j]));
      break;
    }
    if (!Pass(a, lit, dist)) break;
  }
  chain = a;
}

bool TZMDeflateCheck::StepCodes(bool last) {
  // Before the last bytes, a symbol is read only with kSymbolBytes at hand; with the last ones,
  // a symbol that runs past them is the end of what zlib can decode.
  const uint64_t limit =
      last ? FAvail * 8 : (FAvail > kSymbolBytes ? (FAvail - kSymbolBytes) * 8 : 0);
  const TCode& lit = *FCurLit;
  const TCode& dist = *FCurDist;
  // The state is in locals: the buffer is bytes, which may alias any member.
  const uint8_t* const buf = FBuf.get();
  TChain a = ChainAt(buf, FBit, FOut);
  const bool pairable = FPairable;
  bool moved = false, fault = false;
  while (Position(a, buf) <= limit) {
    if (pairable && a.Out >= kWindow && Position(a, buf) + 2 * kSpan <= limit) {
      Paired(a, limit);
      if (Position(a, buf) > limit) break;  // where the second chain stopped: as the loop's end
    }
    Refill(a);
    unsigned len = 0, extra = 0;
    int sym = Symbol(lit, a.Bits, kLens, len, extra);
    if (sym < 0) {
      fault = true;
      break;
    }
    if (sym < 256) {
      a.Bits >>= len;
      a.Left -= len;
      ++a.Out;
      continue;
    }
    if (sym == 256) {
      a.Bits >>= len;
      a.Left -= len;
      fault = Position(a, buf) > FAvail * 8;
      moved = !fault;
      if (moved) FStep = FFinal ? Done : Header;
      break;
    }
    sym -= 257;
    if (sym >= 29) {  // codes 286 and 287 of the fixed code
      fault = true;
      break;
    }
    const unsigned length = kLengthBase[sym] + unsigned((a.Bits >> len) & ((1u << extra) - 1));
    a.Bits >>= len + extra;
    a.Left -= len + extra;
    const int d = Symbol(dist, a.Bits, kDists, len, extra);
    if (d < 0 || d >= 30) {  // also codes 30 and 31 of the fixed code
      fault = true;
      break;
    }
    const uint64_t distance = kDistBase[d] + ((a.Bits >> len) & ((uint64_t(1) << extra) - 1));
    a.Bits >>= len + extra;
    a.Left -= len + extra;
    if (distance > a.Out) {  // before the stream's first byte
      fault = true;
      break;
    }
    a.Out += length;
  }
  FBit = Position(a, buf);
  FOut = a.Out;
  if (moved) return true;
  // Stopped by a fault, or by the end of the bytes at hand: only the latter waits for more.
  if (fault || last) return Fail();
  return false;
}
