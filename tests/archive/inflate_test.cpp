#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "archive/ZMStream.h"
#include "archive/extract/ZMCoDec.h"
#include "archive/extract/ZMCrypt.h"
#include "archive/extract/ZMEngine.h"
#include "archive/extract/ZMInflate.h"
#include "archive/messages/ZMMsg.h"
#include "extract_support.h"

namespace {

using namespace extract_test;

struct TRun {
  int Result = 0;
  uint32_t Crc = 0;
  std::string Out;
  int64_t ReadCalls = 0;
};

// Decodes `input` (CompressedSize = compSize) with the given method and expected size.
TRun Decode(const std::string& input, int method, int64_t compSize, int64_t usize) {
  TZMMemoryStream in(input), out;
  TZMDecompressor eng(-32768);
  TRun run;
  eng.SetOnProgress([&](TZMEngine*, int64_t, bool isRead) { run.ReadCalls += isRead; });
  eng.SetInStrm(&in);
  eng.SetInSize(compSize);
  eng.SetOutSize(usize);
  eng.SetOutStrm(&out);
  eng.SetRewind([&] { return in.Seek(0, TSeekOrigin::Begin) == 0; });
  run.Result = eng.Prepare(method);
  if (run.Result == 0) run.Result = eng.Decompress();
  run.Crc = eng.CRC();
  run.Out = out.Data();
  return run;
}

uint32_t Crc(const std::string& s) { return ZMCrc32Reference(0, s.data(), s.size()); }

TEST(Engine, BufferSizes) {
  struct {
    int Arg;
    unsigned Size;
  } cases[] = {{-32768, 32768}, {-100, 100}, {8192, 9216}, {0, 4096}, {1000000, 65536}};
  for (const auto& c : cases) EXPECT_EQ(TZMDecompressor(c.Arg).ZBufferSize(), c.Size) << c.Arg;
  EXPECT_EQ(TZMDecompressor().ZBufferSize(), 9216u);
}

// Deflated entries up to 4 MiB are decoded in one call, larger ones by a stream decoder: both
// sizes below give the same verdicts.
constexpr size_t kLarge = size_t(5) << 20;

TEST(Engine, StoredAndDeflatedRoundTrip) {
  for (size_t n : {size_t(0), size_t(1), size_t(32768), size_t(200000), kLarge}) {
    const std::string data = Content(n, uint32_t(n), true);
    const TRun st = Decode(data + "trailing archive bytes", 0, int64_t(n), int64_t(n));
    EXPECT_EQ(st.Result, 0);
    EXPECT_EQ(st.Out, data);
    EXPECT_EQ(st.Crc, Crc(data));
    const std::string comp = RawDeflate(data);
    // Bytes after the stream's end but inside the entry are read and ignored.
    const std::string after = comp + std::string(70000, 'z');
    const TRun df = Decode(after + "trailing", 8, int64_t(after.size()), int64_t(n));
    EXPECT_EQ(df.Result, 0) << n;
    EXPECT_EQ(df.Out, data) << n;
    EXPECT_EQ(df.Crc, Crc(data)) << n;
  }
}

TEST(Engine, LengthCheck) {
  for (size_t n : {size_t(100000), kLarge}) {
    const std::string data = Content(n, 3, false);
    const std::string comp = RawDeflate(data);
    // One byte more than the stored size: 134, and the block holding that byte is not written.
    const TRun longer = Decode(comp, 8, int64_t(comp.size()), int64_t(data.size()) - 1);
    EXPECT_EQ(ZMMessageIdOf(longer.Result), ZS_WrongLength) << n;
    EXPECT_EQ(ZMModuleOf(longer.Result), ZM_ZMEngine) << n;
    EXPECT_LT(longer.Out.size(), data.size());
    EXPECT_EQ(longer.Out, data.substr(0, longer.Out.size()));
    // An expected size of 0 turns the check off; the CRC decides.
    const TRun zero = Decode(comp, 8, int64_t(comp.size()), 0);
    EXPECT_EQ(zero.Result, 0) << n;
    EXPECT_EQ(zero.Out, data) << n;
  }
}

TEST(Engine, ShortAndDamagedStreams) {
  for (size_t n : {size_t(300000), kLarge}) {
    const std::string data = Content(n, 5, true);
    const std::string comp = RawDeflate(data);
    // Cut short: the decoder is content, the CRC is not.
    const TRun cut =
        Decode(comp.substr(0, comp.size() / 2), 8, int64_t(comp.size() / 2), int64_t(data.size()));
    EXPECT_EQ(cut.Result, 0) << n;
    EXPECT_NE(cut.Crc, Crc(data));
    EXPECT_LT(cut.Out.size(), data.size());
    EXPECT_EQ(cut.Out, data.substr(0, cut.Out.size()));
    // Garbage: a zlib data error, whichever decoder met it.
    std::string bad = comp;
    for (size_t i = 10; i < bad.size(); ++i) bad[i] = char(0xFF);
    const TRun damaged = Decode(bad, 8, int64_t(bad.size()), int64_t(data.size()));
    EXPECT_EQ(ZMMessageIdOf(damaged.Result), ZS_ZLibDataError) << n;
    EXPECT_EQ(ZMModuleOf(damaged.Result), ZM_ZMCoDec);
    // A distance reaching before the first byte: a data error too (a fixed-code block whose
    // first symbol is a match).
    const std::string farBack = std::string("\x03\x02\x00", 3) + std::string(n / 100, '\0');
    const TRun back = Decode(farBack, 8, int64_t(farBack.size()), int64_t(n));
    EXPECT_EQ(ZMMessageIdOf(back.Result), ZS_ZLibDataError) << n;
  }
}

// Writes deflate streams bit by bit, as the format packs them: fields from the lowest bit up,
// Huffman codes from their highest bit.
class TBits {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // Non-final stored blocks holding `data` (the writer must stand on a byte boundary).
  void Stored(const std::string& data) {
    for (size_t at = 0; at < data.size(); at += 65535) {
      const std::string part = data.substr(at, 65535);
      Put(0, 8);  // the header's three bits, then up to the byte boundary
      Put(uint32_t(part.size()), 16);
      Put(~uint32_t(part.size()) & 0xFFFF, 16);
      FOut += part;
    }
  }
  std::string Done() {
    while (FFill) Bit(0);
    return FOut;
  }

 private:
  void Bit(uint32_t b) {
    FByte |= uint8_t(b << FFill);
    if (++FFill == 8) {
      FOut += char(FByte);
      FByte = 0;
      FFill = 0;
    }
  }
  std::string FOut;
  uint8_t FByte = 0;
  int FFill = 0;
};

// The canonical codes of a set of code lengths.
std::vector<uint32_t> Codes(const std::vector<int>& lens) {
  int count[16] = {}, next[16] = {};
  for (int l : lens) ++count[l];
  count[0] = 0;
  for (int l = 1, code = 0; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  for (size_t i = 0; i < lens.size(); ++i)
    if (lens[i]) codes[i] = uint32_t(next[lens[i]]++);
  return codes;
}

// A final dynamic block: the header as given (counts in the fields even where they are out of
// range), every length written with the code-length code, then `text` as literals and the
// end-of-block code. Symbols without a code are not written.
void Dynamic(TBits& b, std::vector<int> lit, std::vector<int> dist, std::vector<int> cl,
             const std::string& text) {
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  b.Put(1, 1);
  b.Put(2, 2);
  b.Put(uint32_t(lit.size() - 257), 5);
  b.Put(uint32_t(dist.size() - 1), 5);
  b.Put(15, 4);
  for (int i : kOrder) b.Put(uint32_t(cl[size_t(i)]), 3);
  const std::vector<uint32_t> clCodes = Codes(cl);
  for (const auto* lens : {&lit, &dist})
    for (int l : *lens)
      if (cl[size_t(l)]) b.Code(clCodes[size_t(l)], cl[size_t(l)]);
  const std::vector<uint32_t> litCodes = Codes(lit);
  for (unsigned char c : text)
    if (lit[c]) b.Code(litCodes[c], lit[c]);
  if (lit[256]) b.Code(litCodes[256], lit[256]);
}

// Fixed-code symbols: the literal/length code of `sym`, a distance code.
void FixedSymbol(TBits& b, int sym) {
  if (sym < 144)
    b.Code(uint32_t(0x30 + sym), 8);
  else if (sym < 256)
    b.Code(uint32_t(0x190 + sym - 144), 9);
  else if (sym < 280)
    b.Code(uint32_t(sym - 256), 7);
  else
    b.Code(uint32_t(0xC0 + sym - 280), 8);
}

// What zlib makes of a raw deflate stream: its data error, or its whole output.
struct TZlibVerdict {
  bool DataError = false;
  bool Ended = false;  // the final block ended
  std::string Out;
};
TZlibVerdict Zlib(const std::string& comp) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(comp.data()));
  z.avail_in = unsigned(comp.size());
  TZlibVerdict v;
  char buf[65536];
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    v.Out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK && z.avail_out == 0);
  v.DataError = r == Z_DATA_ERROR;
  v.Ended = r == Z_STREAM_END;
  inflateEnd(&z);
  return v;
}

// What a new decoder makes of `stream` fed in pieces of `piece` bytes (the last ones marked
// so) until it stops: its verdict and every byte it handed over.
struct TInflated {
  TZMInflate::TVerdict Verdict;
  std::string Out;
};
TInflated InflateInPieces(const std::string& stream, size_t piece) {
  struct TKeep : TZMInflate::TSink {
    std::string Out;
    bool Put(const uint8_t* data, size_t size) override {
      Out.append(reinterpret_cast<const char*>(data), size);
      return true;
    }
  } keep;
  TZMInflate inflate;
  TZMInflate::TVerdict v = TZMInflate::Going;
  for (size_t at = 0; at < stream.size() && v == TZMInflate::Going; at += piece) {
    const size_t size = std::min(piece, stream.size() - at);
    std::memcpy(inflate.Space(size), stream.data() + at, size);
    v = inflate.Commit(size, at + size == stream.size(), keep);
  }
  return {v, keep.Out};
}

// 40 KB of text in stored blocks, not final: a stream appended to it starts with more than a
// window of bytes produced, so that every distance reaches back.
std::string ProducedBefore(uint32_t seed) {
  TBits b;
  b.Stored(Content(40000, seed, true));
  return b.Done();
}

// Runs the plain fast loop (the one processors without BMI2 use) while it lives.
struct TPlainLoop {
  TPlainLoop() { TZMInflate::SetPlainLoop(true); }
  ~TPlainLoop() { TZMInflate::SetPlainLoop(false); }
};

// A long stream of many blocks fed in pieces of many sizes: wherever a piece ends (inside a
// header, a symbol, a match, or where the output block fills), the decoder gives zlib's bytes,
// with either of its fast loops.
TEST(Engine, InflateInPiecesDecodesAsWhole) {
  const std::string text = Content(400000, 25, true) + Content(100000, 26, false);
  const std::string stream = ProducedBefore(24) + RawDeflate(text, 6, Z_DEFAULT_STRATEGY);
  const TZlibVerdict z = Zlib(stream);
  ASSERT_TRUE(z.Ended);
  // Both fast loops: the one for this processor and the plain one.
  for (const bool plain : {false, true}) {
    std::optional<TPlainLoop> plainLoop;
    if (plain) plainLoop.emplace();
    for (size_t piece = 1000; piece < 12000; piece += 97) {
      const TInflated f = InflateInPieces(stream, piece);
      ASSERT_EQ(f.Verdict, TZMInflate::Ended)
          << "in pieces of " << piece << (plain ? " plain" : "");
      ASSERT_TRUE(f.Out == z.Out) << "in pieces of " << piece << (plain ? " plain" : "");
    }
  }
}

// Streams with a few bits flipped, of every kind of block zlib writes: the decoder follows zlib
// (ended exactly when zlib ends the stream, with its bytes; stopped elsewhere with the first
// bytes zlib gives, which the codec skips when zlib decides), fed whole or in pieces of any
// size, also after 40 KB already produced (where every distance reaches back), and the codec
// gives zlib's verdict and output.
TEST(Engine, DamagedStreamsGetZlibsVerdict) {
  const std::string text = Content(20000, 21, true) + Content(6000, 22, false);
  struct TKind {
    const char* Name;
    int Level, Strategy;
  };
  const TKind kinds[] = {{"dynamic", 6, Z_DEFAULT_STRATEGY},
                         {"fixed", 6, Z_FIXED},
                         {"literals only", 6, Z_HUFFMAN_ONLY},
                         {"stored", 0, Z_DEFAULT_STRATEGY}};
  std::mt19937 gen(7);
  int refused = 0, ended = 0;
  const std::string large(kLarge, 'x');
  const std::string produced = ProducedBefore(23);
  for (const TKind& kind : kinds) {
    const std::string good = RawDeflate(text, kind.Level, kind.Strategy);
    for (int n = 0; n < 150; ++n) {
      std::string comp = good;
      for (int flips = 1 + int(gen() % 3); flips > 0; --flips) {
        const size_t at = gen() % (comp.size() * 8);
        comp[at / 8] = char(comp[at / 8] ^ (1 << (at % 8)));
      }
      const std::string name = std::string(kind.Name) + " #" + std::to_string(n);
      const TZlibVerdict z = Zlib(comp);
      refused += z.DataError;
      ended += z.Ended;
      auto follows = [&](const std::string& stream, const TZlibVerdict& zlib, size_t piece) {
        const TInflated f = InflateInPieces(stream, piece);
        ASSERT_EQ(f.Verdict == TZMInflate::Ended, zlib.Ended) << name << " in pieces of " << piece;
        if (zlib.Ended) {
          EXPECT_TRUE(f.Out == zlib.Out) << name;
        } else {
          EXPECT_TRUE(f.Out.size() <= zlib.Out.size() &&
                      zlib.Out.compare(0, f.Out.size(), f.Out) == 0)
              << name << " in pieces of " << piece;
        }
      };
      const std::string later = produced + comp;
      const TZlibVerdict zLater = Zlib(later);
      for (const size_t piece : {comp.size(), size_t(1 + gen() % 700)}) {
        follows(comp, z, piece);
        follows(later, zLater, piece);
      }
      follows(later, zLater, 3000 + gen() % 5000);
      {
        const TPlainLoop plainLoop;  // the plain fast loop meets the same faults
        follows(later, zLater, later.size());
      }
      auto decodes = [&](const std::string& stream, const TZlibVerdict& zlib) {
        const TRun run = Decode(stream, 8, int64_t(stream.size()), int64_t(zlib.Out.size()));
        if (zlib.DataError) {
          EXPECT_EQ(ZMMessageIdOf(run.Result), ZS_ZLibDataError) << name;
        } else {
          EXPECT_TRUE(run.Out == zlib.Out) << name;
        }
      };
      decodes(comp, z);
      // Some also after 5 MiB of stored blocks, read in blocks rather than whole.
      if (n % 25 == 0) {
        TBits b;
        b.Stored(large);
        const std::string after = b.Done() + comp;
        decodes(after, Zlib(after));
      }
    }
  }
  // The flips reach both verdicts often enough to mean something.
  EXPECT_GT(refused, 30);
  EXPECT_GT(ended, 100);
}

// Streams that fast decoders are known to judge otherwise than zlib, each after `size` bytes of
// good stored blocks (an entry read whole below 4 MiB, in blocks above): the same verdict as
// zlib's at both sizes: refused as a data error, or decoded completely.
TEST(Engine, CraftedStreamsGetZlibsVerdict) {
  // A complete code over 'a', end-of-block and length 3; a one-code distance code (zlib takes a
  // single one-bit code); a complete code-length code over lengths 0, 1 and 2.
  auto lit = [](size_t n) {
    std::vector<int> l(n, 0);
    l['a'] = 1;
    l[256] = 2;
    l[257] = 2;
    return l;
  };
  auto dist = [](size_t n) {
    std::vector<int> d(n, 0);
    d[0] = 1;
    return d;
  };
  std::vector<int> cl(19, 0);
  cl[0] = 1;
  cl[1] = 2;
  cl[2] = 2;
  const std::string text(100, 'a');
  struct TCase {
    const char* Name;
    bool Refused;  // zlib's verdict, checked too
    std::function<void(TBits&)> Block;
  };
  const TCase cases[] = {
      {"286 literal/length and 30 distance codes", false,
       [&](TBits& b) { Dynamic(b, lit(286), dist(30), cl, text); }},
      {"287 literal/length codes", true,
       [&](TBits& b) { Dynamic(b, lit(287), dist(1), cl, text); }},
      {"288 literal/length codes", true,
       [&](TBits& b) { Dynamic(b, lit(288), dist(1), cl, text); }},
      {"31 distance codes", true, [&](TBits& b) { Dynamic(b, lit(257 + 1), dist(31), cl, text); }},
      {"32 distance codes", true, [&](TBits& b) { Dynamic(b, lit(258), dist(32), cl, text); }},
      {"incomplete literal/length code", true,
       [&](TBits& b) {
         std::vector<int> l = lit(258);
         l[257] = 0;
         Dynamic(b, l, dist(1), cl, text);
       }},
      {"incomplete distance code", true,
       [&](TBits& b) {
         std::vector<int> d = dist(3);
         d[0] = d[1] = 2;
         Dynamic(b, lit(258), d, cl, text);
       }},
      {"incomplete code-length code", true,
       [&](TBits& b) {
         std::vector<int> c = cl;
         c[0] = 2;
         Dynamic(b, lit(258), dist(1), c, text);
       }},
      {"fixed literal/length code 286", true,
       [&](TBits& b) {
         b.Put(1, 1);
         b.Put(1, 2);
         FixedSymbol(b, 'x');
         FixedSymbol(b, 286);
         FixedSymbol(b, 256);
       }},
      {"fixed literal/length code 287", true,
       [&](TBits& b) {
         b.Put(1, 1);
         b.Put(1, 2);
         FixedSymbol(b, 287);
         FixedSymbol(b, 256);
       }},
      {"fixed distance code 29", false,
       [&](TBits& b) {
         b.Put(1, 1);
         b.Put(1, 2);
         FixedSymbol(b, 257);
         b.Code(29, 5);
         b.Put(0, 13);
         FixedSymbol(b, 256);
       }},
      {"fixed distance code 30", true,
       [&](TBits& b) {
         b.Put(1, 1);
         b.Put(1, 2);
         FixedSymbol(b, 257);
         b.Code(30, 5);
         FixedSymbol(b, 256);
       }},
      {"fixed distance code 31", true,
       [&](TBits& b) {
         b.Put(1, 1);
         b.Put(1, 2);
         FixedSymbol(b, 257);
         b.Code(31, 5);
         FixedSymbol(b, 256);
       }},
  };
  for (const size_t size : {size_t(300000), kLarge}) {
    const std::string good = Content(size, 11, true);
    auto check = [&](const std::string& name, const std::string& comp, bool refused) {
      const TZlibVerdict z = Zlib(comp);
      ASSERT_EQ(z.DataError, refused) << name << " (the case itself)";
      const int64_t usize = int64_t(z.Out.size()) + (refused ? 1000 : 0);
      const TRun run = Decode(comp, 8, int64_t(comp.size()), usize);
      if (refused) {
        EXPECT_EQ(ZMMessageIdOf(run.Result), ZS_ZLibDataError) << name << " at " << size;
      } else {
        EXPECT_EQ(run.Result, 0) << name << " at " << size;
        EXPECT_TRUE(run.Out == z.Out) << name << " at " << size;
        EXPECT_EQ(run.Crc, Crc(z.Out)) << name << " at " << size;
      }
    };
    for (const TCase& c : cases) {
      TBits b;
      b.Stored(good);
      c.Block(b);
      check(c.Name, b.Done(), c.Refused);
    }
    // A stream cut by its last byte, which holds only the end-of-block code: zlib has decoded
    // every byte and the CRC is right. (A fixed-code block of five 9-bit and 20 8-bit literals
    // fills whole bytes after its 3-bit header.)
    TBits b;
    b.Stored(good);
    b.Put(1, 1);
    b.Put(1, 2);
    for (int i = 0; i < 5; ++i) FixedSymbol(b, 200);
    for (int i = 0; i < 20; ++i) FixedSymbol(b, 'q');
    FixedSymbol(b, 256);
    std::string whole = b.Done();
    const std::string cut = whole.substr(0, whole.size() - 1);
    ASSERT_EQ(Zlib(cut).Out, Zlib(whole).Out);
    check("stream cut by its last byte", cut, false);
    check("the same stream whole", whole, false);
  }
}

TEST(Engine, MethodsAndStates) {
  for (int m : {1, 2, 6, 7, 9, 12, 14})
    EXPECT_EQ(Decode("x", m, 1, 1).Result, -ZS_UnknownZipVersion) << m;
  TZMDecompressor eng;
  EXPECT_EQ(ZMMessageIdOf(eng.Decompress()), ZS_LogicError);  // not prepared
  EXPECT_EQ(ZMMessageIdOf(eng.PrepareCrypt(ZcZip)), ZS_LogicError);
}

TEST(Engine, ShortWriteFails) {
  class TFullDisk : public TZMStream {
   public:
    int64_t Read(void*, int64_t) override { return -1; }
    int64_t Write(const void*, int64_t count) override { return count / 2; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  } full;
  TZMMemoryStream in(std::string(1000, 'a'));
  TZMDecompressor eng;
  eng.SetInStrm(&in);
  eng.SetInSize(1000);
  eng.SetOutSize(1000);
  eng.SetOutStrm(&full);
  ASSERT_EQ(eng.Prepare(0), 0);
  EXPECT_EQ(ZMMessageIdOf(eng.Decompress()), ZS_WriteFileError);
}

TEST(Engine, EncryptionHeaderCut) {
  TZMMemoryStream in(std::string(5, 'x'));
  TZMDecompressor eng;
  eng.SetInStrm(&in);
  eng.SetInSize(5);
  ASSERT_EQ(eng.Prepare(0), 0);
  ASSERT_EQ(eng.PrepareCrypt(ZcZip), 0);
  EXPECT_EQ(ZMMessageIdOf(eng.Decryptor()->DecodeInit(0x12)), ZS_SeekReadError);
  EXPECT_EQ(eng.Decryptor()->State(), -1);
  EXPECT_LT(eng.Decryptor()->Unlock(u"pw"), 0);
}

}  // namespace
