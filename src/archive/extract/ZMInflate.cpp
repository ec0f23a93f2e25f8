#include "archive/extract/ZMInflate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian");

// Zero bytes after the real input, so that reading a symbol past its end stays in the buffer
// (the decoder then sees the position beyond the bytes and stops).
constexpr size_t kPad = 64;
// Before the last bytes arrive, a header is read only with this many bytes at hand (a dynamic
// header takes at most 563).
constexpr uint64_t kHeaderBytes = 640;
// The fast loop runs while this many input bytes remain (it reads at most 14 per symbol) and
// while the block has room for a longest match and its word-wise overrun.
constexpr size_t kFastInput = 32;
constexpr size_t kFastOutput = 258 + 32;
// Room after the block for a match copied a word at a time past its end.
constexpr size_t kSlack = 64;

// A table entry:
//   bit 31      a literal
//   bits 16-30  the literal, the length's or distance's base, or a sub-table's first index
//   bit 15      a pointer to a sub-table, for codes longer than the table's first bits
//   bit 14      the end of the block
//   bit 13      a pattern zlib refuses (unused by an incomplete code, or codes 286-287, 30-31)
//   bits 8-11   the code's bits (in a sub-table, those after the first ones); for a pointer,
//               the bits the sub-table is indexed by
//   bits 0-7    the bits to pass: the code's, and the extra bits that follow a length or a
//               distance; for a pointer, the first table's bits
constexpr uint32_t kLiteral = 1u << 31;
constexpr uint32_t kSub = 1u << 15;
constexpr uint32_t kEnd = 1u << 14;
constexpr uint32_t kBad = 1u << 13;

inline unsigned Value(uint32_t e) { return (e >> 16) & 0x7FFF; }
inline unsigned CodeBits(uint32_t e) { return (e >> 8) & 15; }
inline unsigned Passed(uint32_t e) { return e & 63; }  // the bits 6-7 are always 0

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

uint32_t MakeEntry(unsigned sym, unsigned bits, TKind kind) {
  const uint32_t plain = bits << 8 | bits;
  switch (kind) {
    case kCodes: return sym << 16 | plain;
    case kLens:
      if (sym < 256) return kLiteral | sym << 16 | plain;
      if (sym == 256) return kEnd | plain;
      if (sym < 257 + 29)
        return uint32_t(kLengthBase[sym - 257]) << 16 | bits << 8 |
               (bits + kLengthExtra[sym - 257]);
      return kBad | plain;
    case kDists:
      if (sym < 30) return uint32_t(kDistBase[sym]) << 16 | bits << 8 | (bits + kDistExtra[sym]);
      return kBad | plain;
  }
  return kBad | plain;
}

// Every byte with its bits in reverse order.
struct TReversedBytes {
  uint8_t Byte[256];
  constexpr TReversedBytes() : Byte() {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
      Byte[v] = uint8_t(r);
    }
  }
};
constexpr TReversedBytes kReversed;

// The low `len` bits (at most 15) of `code` in reverse order: the order the stream sends a
// code's bits in.
inline unsigned Reverse(unsigned code, unsigned len) {
  const unsigned r16 =
      unsigned(kReversed.Byte[code & 0xFF]) << 8 | kReversed.Byte[(code >> 8) & 0xFF];
  return r16 >> (16 - len);
}

// Builds a table of `size` entries, the first 2^primary indexed by the stream's next bits, from
// `n` code lengths, with zlib's acceptance rules: an over-subscribed set is refused; an
// incomplete one is accepted only for literal/length and distance codes of a single one-bit
// code (its unused pattern is refused when it is met); a distance code without any symbol is
// accepted (using it is the fault). A code-length code without symbols is refused here: zlib
// reads only zero lengths through it and then misses the end-of-block code.
bool Build(uint32_t* table, int primary, unsigned size, const uint8_t* lens, int n, TKind kind) {
  uint16_t count[16] = {};
  for (int i = 0; i < n; ++i) ++count[lens[i]];
  count[0] = 0;
  int max = 15;
  while (max >= 1 && count[max] == 0) --max;
  const uint32_t bad = kBad | 1u << 8 | 1u;
  const unsigned first = 1u << primary;
  if (max == 0) {
    if (kind != kDists) return false;
    std::fill(table, table + first, bad);
    return true;
  }
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == kCodes || max != 1)) return false;

  uint16_t offset[16];
  offset[1] = 0;
  for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + count[len]);
  uint16_t sorted[320];
  for (int sym = 0; sym < n; ++sym)
    if (lens[sym]) sorted[offset[lens[sym]]++] = uint16_t(sym);

  // Canonical codes in order of length, then symbol. The first table grows to its size by
  // doubling: before the codes of each length are written, the entries so far are copied above
  // themselves, which repeats each shorter code at its own period. What no code covers keeps
  // the first entry's value, a refused pattern (only an incomplete code leaves any). Codes
  // longer than `primary` bits that share their first bits follow one another, and share a
  // sub-table.
  table[0] = bad;
  unsigned filled = 1;
  auto grow = [&](unsigned to) {
    for (; filled < to; filled <<= 1) std::memcpy(table + filled, table, filled * sizeof *table);
  };
  uint16_t remaining[16];
  std::memcpy(remaining, count, sizeof count);
  unsigned code = 0, index = 0, next = first, head = ~0u, sub = 0, subBits = 0;
  for (int len = 1; len <= max; ++len, code <<= 1) {
    grow(1u << std::min(len, primary));
    for (unsigned k = 0; k < count[len]; ++k, ++code, --remaining[len]) {
      const unsigned sym = sorted[index++];
      const unsigned rev = Reverse(code, unsigned(len));
      if (len <= primary) {
        table[rev] = MakeEntry(sym, unsigned(len), kind);
        continue;
      }
      if ((rev & (first - 1)) != head) {
        head = rev & (first - 1);
        // As many bits as the codes from here on need to fill the sub-table (zlib's rule).
        unsigned bits = unsigned(len - primary);
        int room = 1 << bits;
        while (int(bits) + primary < max) {
          room -= remaining[bits + unsigned(primary)];
          if (room <= 0) break;
          ++bits;
          room <<= 1;
        }
        if (next + (1u << bits) > size) return false;  // not for a complete code
        sub = next;
        subBits = bits;
        next += 1u << bits;
        table[head] = kSub | sub << 16 | subBits << 8 | unsigned(primary);
      }
      const unsigned rest = unsigned(len - primary);
      const uint32_t e = MakeEntry(sym, rest, kind);
      for (unsigned j = rev >> primary; j < (1u << subBits); j += 1u << rest) table[sub + j] = e;
    }
  }
  grow(first);
  return true;
}

// The fixed codes, built once.
struct TFixedTables {
  TZMInflate::TLitTable Lit;
  TZMInflate::TDistTable Dist;
  TFixedTables() {
    uint8_t lens[288];
    for (int i = 0; i < 288; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Build(Lit.Entry, Lit.kPrimary, sizeof Lit.Entry / 4, lens, 288, kLens);
    for (int i = 0; i < 32; ++i) lens[i] = 5;
    Build(Dist.Entry, Dist.kPrimary, sizeof Dist.Entry / 4, lens, 32, kDists);
  }
};

const TFixedTables& FixedTables() {
  static const TFixedTables tables;
  return tables;
}

// The reading position: the next bits in a register, topped up from P.
struct TReader {
  const uint8_t* P;
  uint64_t Bits;
  // How many bits of Bits are the stream's: the low 8 bits of Left. Whole table entries are
  // subtracted from it (one instruction), which leaves its higher bits meaningless.
  unsigned Left;
};

// Tops the register up to at least 56 bits with one unaligned load.
[[gnu::always_inline]] inline void Refill(TReader& r) {
  uint64_t word;
  std::memcpy(&word, r.P, sizeof word);
  r.Bits |= word << (r.Left & 63);
  r.P += 7 - ((r.Left >> 3) & 7);
  r.Left |= 56;
}

constexpr uint32_t kLitMask = (1u << TZMInflate::TLitTable::kPrimary) - 1;

[[gnu::always_inline]] inline uint64_t Position(const TReader& r, const uint8_t* base) {
  return uint64_t(r.P - base) * 8 - uint8_t(r.Left);
}

// The entry `e` looked up from the first table's bits, or, when it points to a sub-table, the
// sub-table's entry (passing the first table's bits).
template <class TTable>
[[gnu::always_inline]] inline uint32_t Follow(const TTable& t, TReader& r, uint32_t e) {
  if (e & kSub) [[unlikely]] {
    r.Bits >>= TTable::kPrimary;
    r.Left -= TTable::kPrimary;
    e = t.Entry[Value(e) + (r.Bits & ((1u << CodeBits(e)) - 1))];
  }
  return e;
}

// The entry for the stream's next symbol.
template <class TTable>
[[gnu::always_inline]] inline uint32_t Look(const TTable& t, TReader& r) {
  return Follow(t, r, t.Entry[r.Bits & ((1u << TTable::kPrimary) - 1)]);
}

// Passes a literal's code and writes the literal.
[[gnu::always_inline]] inline void PutLiteral(TReader& r, uint8_t*& out, uint32_t e) {
  r.Bits >>= Passed(e);
  r.Left -= e;
  *out++ = uint8_t(e >> 16);
}

// Passes an entry's code and extra bits; its value plus the extra bits.
[[gnu::always_inline]] inline unsigned Take(TReader& r, uint32_t e) {
  const uint64_t bits = r.Bits;
  const unsigned n = Passed(e);
  r.Bits >>= n;
  r.Left -= e;
  return Value(e) + unsigned((bits & ((uint64_t(1) << n) - 1)) >> CodeBits(e));
}

// Copies a match a word at a time (it may write up to 29 bytes past its end); the new end.
[[gnu::always_inline]] inline uint8_t* Copy(uint8_t* out, size_t distance, unsigned length) {
  const uint8_t* src = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 8) {
    // Most matches are short: four words first, whatever the length.
    std::memcpy(out, src, 8);
    std::memcpy(out + 8, src + 8, 8);
    std::memcpy(out + 16, src + 16, 8);
    std::memcpy(out + 24, src + 24, 8);
    if (length <= 32) return end;
    out += 32;
    src += 32;
    do {
      std::memcpy(out, src, 8);
      out += 8;
      src += 8;
    } while (out < end);
  } else if (distance == 1) {
    const uint64_t v = 0x0101010101010101ull * *src;
    do {
      std::memcpy(out, &v, 8);
      out += 8;
    } while (out < end);
  } else {
    do *out++ = *src++;
    while (out < end);
  }
  return end;
}

// Why the fast loop returned.
enum TFastEnd {
  kMargin,    // less than its margin of input or output left: the careful loop goes on
  kBlockEnd,  // the end-of-block code, passed
  kFault,     // a pattern or distance zlib refuses
};

// Decodes symbols while kFastInput bytes of input and kFastOutput bytes of room remain, so that
// every bit it reads is a real one and every match fits. The entry of each next symbol is looked
// up before the current one's match is copied, so that the look-up and the copy overlap (the
// refills between only add bits above those it used).
[[gnu::always_inline]] inline TFastEnd FastLoop(TReader& reader, uint8_t*& output,
                                                const uint8_t* history, const uint8_t* fastIn,
                                                const uint8_t* fastOut,
                                                const TZMInflate::TLitTable& lit,
                                                const TZMInflate::TDistTable& dist) {
  // In locals: the output is bytes, which may alias anything behind a reference.
  TReader r = reader;
  uint8_t* out = output;
  TFastEnd why = kMargin;
  Refill(r);
  uint32_t e = lit.Entry[r.Bits & kLitMask];
  do {
    if (e & kLiteral) {
      // Up to three literals from one refill (at most 45 bits).
      PutLiteral(r, out, e);
      e = lit.Entry[r.Bits & kLitMask];
      if (e & kLiteral) {
        PutLiteral(r, out, e);
        e = lit.Entry[r.Bits & kLitMask];
        if (e & kLiteral) {
          PutLiteral(r, out, e);
          Refill(r);
          e = lit.Entry[r.Bits & kLitMask];
          continue;
        }
      }
      Refill(r);
    }
    e = Follow(lit, r, e);
    if (e & kLiteral) [[unlikely]] {  // a literal of a code longer than the first table's bits
      PutLiteral(r, out, e);
      Refill(r);
      e = lit.Entry[r.Bits & kLitMask];
      continue;
    }
    if (e & (kEnd | kBad)) [[unlikely]] {
      if (e & kBad) {
        why = kFault;
      } else {
        Take(r, e);
        why = kBlockEnd;
      }
      break;
    }
    // A length (at most 20 bits) and its distance (at most 28) from one refill.
    const unsigned length = Take(r, e);
    const uint32_t d = Look(dist, r);
    const size_t distance = Take(r, d);
    if ((d & kBad) || distance > size_t(out - history)) [[unlikely]] {
      why = kFault;
      break;
    }
    Refill(r);
    e = lit.Entry[r.Bits & kLitMask];
    out = Copy(out, distance, length);
  } while (r.P < fastIn && out < fastOut);
  reader = r;
  output = out;
  return why;
}

using TFastLoop = TFastEnd (*)(TReader&, uint8_t*&, const uint8_t*, const uint8_t*, const uint8_t*,
                               const TZMInflate::TLitTable&, const TZMInflate::TDistTable&);

TFastEnd FastPlain(TReader& r, uint8_t*& out, const uint8_t* history, const uint8_t* fastIn,
                   const uint8_t* fastOut, const TZMInflate::TLitTable& lit,
                   const TZMInflate::TDistTable& dist) {
  return FastLoop(r, out, history, fastIn, fastOut, lit, dist);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with BMI2's shifts by a register (one instruction each, without flags), about a
// sixth faster where the processor has them.
[[gnu::target("bmi2")]] TFastEnd FastBmi2(TReader& r, uint8_t*& out, const uint8_t* history,
                                          const uint8_t* fastIn, const uint8_t* fastOut,
                                          const TZMInflate::TLitTable& lit,
                                          const TZMInflate::TDistTable& dist) {
  return FastLoop(r, out, history, fastIn, fastOut, lit, dist);
}
TFastLoop ChooseFastLoop() {
  __builtin_cpu_init();  // may run before the run-time's own start-up has done it
  return __builtin_cpu_supports("bmi2") ? FastBmi2 : FastPlain;
}
#else
TFastLoop ChooseFastLoop() { return FastPlain; }
#endif
const TFastLoop gBest = ChooseFastLoop();
std::atomic<TFastLoop> gFast{gBest};

}  // namespace

void TZMInflate::SetPlainLoop(bool plain) { gFast.store(plain ? FastPlain : gBest); }

TZMInflate::TZMInflate()
    : FOut(new uint8_t[kHistory + kBlock + kSlack]),
      FLit(std::make_unique<TLitTable>()),
      FDist(std::make_unique<TDistTable>()) {
  Reset();
}

TZMInflate::~TZMInflate() = default;

void TZMInflate::Reset() {
  FVerdict = Going;
  FStep = Header;
  FFinal = false;
  FStoredLeft = 0;
  FAvail = 0;
  FBit = 0;
  FOutPos = kHistory;
  FHistory = kHistory;
  FFlushed = 0;
}

uint8_t* TZMInflate::Space(size_t room) {
  if (FVerdict != Going) FAvail = 0, FBit = 0;  // bytes after the end, or after a fault: dropped
  const size_t from = size_t(FBit >> 3);
  const size_t keep = FAvail > from ? FAvail - from : 0;
  const size_t need = keep + room + kPad;
  if (need > FCapacity) {
    const size_t capacity = std::max(need, FCapacity * 2);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (keep) std::memcpy(grown.get(), FIn.get() + from, keep);
    FIn = std::move(grown);
    FCapacity = capacity;
  } else if (from && keep) {
    std::memmove(FIn.get(), FIn.get() + from, keep);
  }
  FBit &= 7;
  FAvail = keep;
  return FIn.get() + FAvail;
}

bool TZMInflate::Fail(TVerdict v) {
  FVerdict = v;
  return false;
}

uint64_t TZMInflate::Peek() const {
  uint64_t v;
  std::memcpy(&v, FIn.get() + (FBit >> 3), sizeof v);
  return v >> (FBit & 7);
}

bool TZMInflate::Flush(TSink& sink) {
  const size_t n = FOutPos - kHistory;
  if (n && !sink.Put(FOut.get() + kHistory, n)) return false;
  FFlushed += n;
  const size_t keep = std::min(kHistory, FOutPos - FHistory);
  std::memmove(FOut.get() + kHistory - keep, FOut.get() + FOutPos - keep, keep);
  FHistory = kHistory - keep;
  FOutPos = kHistory;
  return true;
}

TZMInflate::TVerdict TZMInflate::Commit(size_t size, bool last, TSink& sink) {
  if (!FIn) Space(0);
  FAvail += size;
  std::memset(FIn.get() + FAvail, 0, kPad);
  bool moved = true;
  while (moved && FVerdict == Going) {
    switch (FStep) {
      case Header: moved = StepHeader(last); break;
      case Stored: moved = StepStored(sink); break;
      case Codes: moved = StepCodes(last, sink); break;
      case Done:
        FVerdict = Flush(sink) ? Ended : Stopped;
        moved = false;
        break;
    }
  }
  if (FVerdict == Going && last) FVerdict = Unclean;
  return FVerdict;
}

bool TZMInflate::StepHeader(bool last) {
  if (!last && FAvail * 8 < FBit + kHeaderBytes * 8) return false;
  const uint64_t v = Peek();
  FFinal = (v & 1) != 0;
  const unsigned type = unsigned(v >> 1) & 3;
  FBit += 3;
  switch (type) {
    case 0: {
      FBit = (FBit + 7) & ~uint64_t(7);
      if (FBit + 32 > FAvail * 8) return Fail();
      const uint8_t* p = FIn.get() + (FBit >> 3);
      const unsigned len = p[0] | p[1] << 8, nlen = p[2] | p[3] << 8;
      if (len != (~nlen & 0xFFFFu)) return Fail();
      FBit += 32;
      FStoredLeft = len;
      FStep = Stored;
      return true;
    }
    case 1:  // its codes 286-287 and 30-31 are faults
      FCurLit = &FixedTables().Lit;
      FCurDist = &FixedTables().Dist;
      break;
    case 2:
      if (!ReadDynamic()) return Fail();
      FCurLit = FLit.get();
      FCurDist = FDist.get();
      break;
    default: return Fail();
  }
  if (Past()) return Fail();
  FStep = Codes;
  return true;
}

bool TZMInflate::ReadDynamic() {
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
  // The code-length code: complete (Build refuses it otherwise) and of at most 7 bits, so a
  // table of 7 bits holds every symbol.
  uint32_t codes[128];
  if (!Build(codes, 7, 128, lens, 19, kCodes)) return false;
  std::memset(lens, 0, sizeof lens);
  unsigned have = 0;
  while (have < nlen + ndist) {
    v = Peek();
    const uint32_t e = codes[v & 127];
    const unsigned sym = Value(e), len = Passed(e);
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
  return Build(FLit->Entry, TLitTable::kPrimary, sizeof FLit->Entry / 4, lens, int(nlen), kLens) &&
         Build(FDist->Entry, TDistTable::kPrimary, sizeof FDist->Entry / 4, lens + nlen, int(ndist),
               kDists);
}

bool TZMInflate::StepStored(TSink& sink) {
  if (FOutPos == kHistory + kBlock && !Flush(sink)) return Fail(Stopped);
  const size_t at = FAvail - size_t(FBit >> 3);
  const size_t n = std::min({size_t(FStoredLeft), at, kHistory + kBlock - FOutPos});
  std::memcpy(FOut.get() + FOutPos, FIn.get() + (FBit >> 3), n);
  FOutPos += n;
  FBit += uint64_t(n) * 8;
  FStoredLeft -= uint32_t(n);
  if (FStoredLeft == 0) {
    FStep = FFinal ? Done : Header;
    return true;
  }
  return n > 0;
}

bool TZMInflate::StepCodes(bool last, TSink& sink) {
  // The state is in locals: the buffers are bytes, which may alias any member.
  const uint8_t* const base = FIn.get();
  const uint64_t end = uint64_t(FAvail) * 8;
  const uint8_t* const fastIn = FAvail > kFastInput ? base + FAvail - kFastInput : base;
  const TLitTable& lit = *FCurLit;
  const TDistTable& dist = *FCurDist;
  uint8_t* const outBase = FOut.get();
  uint8_t* const outEnd = outBase + kHistory + kBlock;
  uint8_t* const fastOut = outEnd - kFastOutput;
  uint8_t* out = outBase + FOutPos;
  const uint8_t* history = outBase + FHistory;
  TReader r{base + (FBit >> 3), 0, 0};
  Refill(r);
  r.Bits >>= FBit & 7;
  r.Left -= unsigned(FBit & 7);

  bool moved = false, fault = false, stopped = false;
  while (true) {
    if (r.P < fastIn && out < fastOut) {
      const TFastEnd why =
          gFast.load(std::memory_order_relaxed)(r, out, history, fastIn, fastOut, lit, dist);
      if (why == kFault) {
        fault = true;
        break;
      }
      if (why == kBlockEnd) {
        moved = true;
        break;
      }
    }
    // Near the end of the bytes at hand or of the block: one symbol at a time, each taken only
    // when its bits are all there.
    if (out + 258 > outEnd) {
      FOutPos = size_t(out - outBase);
      if (!Flush(sink)) {
        stopped = true;
        break;
      }
      out = outBase + FOutPos;
      history = outBase + FHistory;
    }
    const TReader at = r;
    Refill(r);
    const uint32_t e = Look(lit, r);
    unsigned length = 0;
    size_t distance = 0;
    uint32_t d = 0;
    if (e & (kLiteral | kEnd | kBad)) {
      Take(r, e);
    } else {
      length = Take(r, e);
      Refill(r);
      d = Look(dist, r);
      distance = Take(r, d);
    }
    if (Position(r, base) > end) {
      // It needs bytes not yet here; with the last ones, zlib stops short of the end.
      r = at;
      fault = last;
      break;
    }
    if ((e & kBad) || (d & kBad) || distance > size_t(out - history)) {
      fault = true;
      break;
    }
    if (e & kEnd) {
      moved = true;
      break;
    }
    if (e & kLiteral)
      *out++ = uint8_t(Value(e));
    else
      out = Copy(out, distance, length);
  }
  FBit = Position(r, base);
  FOutPos = size_t(out - outBase);
  if (stopped) return Fail(Stopped);
  if (fault) return Fail();
  if (moved) FStep = FFinal ? Done : Header;
  return moved;
}
