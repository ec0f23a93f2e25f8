#include <gtest/gtest.h>

#include "archive/ZMStream.h"
#include "archive/extract/ZMCoDec.h"
#include "archive/extract/ZMCrypt.h"
#include "archive/extract/ZMEngine.h"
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
