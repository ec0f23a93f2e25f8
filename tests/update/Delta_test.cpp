// The release manifest, its signature, the choice of a way per file, and patches, each alone.
#include <gtest/gtest.h>
#include <zstd.h>

#include <memory>
#include <random>

#include "SigningKeys.h"
#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "update/ContentHash.h"
#include "update/DeltaManifest.h"
#include "update/DeltaPlan.h"
#include "update/DeltaStore.h"
#include "update/PatchApply.h"

using namespace update_test;

namespace {

std::string Sha(const std::string& bytes) {
  update::TSha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexFinal();
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

const std::string kA = Sha("a"), kB = Sha("b"), kC = Sha("c");

std::string Header(int64_t packageSize = 1000) {
  return "quillon-manifest 1\nversion 4.2.1.0\npackage " + std::to_string(packageSize) + " " + kC +
         "\n";
}

std::string FileLine(const std::string& sha, const std::string& path, int64_t offset = 0,
                     int64_t length = 100) {
  return "file " + sha + " 10 " + std::to_string(offset) + " " + std::to_string(length) +
         " 8 5a2b6c00 32 " + path + "\n";
}

TEST(DeltaManifest, WrittenTextReadsBackTheSame) {
  update::TManifest m;
  m.Version = u"4.2.1.0";
  m.PackageSize = 5000;
  m.PackageSha256 = kC;
  m.Folders = {u"Schemas", u"Schemas/v2"};
  m.Files.push_back({kA, 10, 0, 60, 8, 0x5a2b6c00, 33, u"Schemas/nfe v2.xsd"});
  m.Files.push_back({kB, 0, 60, 40, 0, 0, 0, u"vazio.txt"});
  m.Patches.push_back({kC, kA, 7, kB});
  update::TManifest back;
  String reason;
  ASSERT_TRUE(update::ParseManifest(update::WriteManifest(m), back, reason)) << ToUtf8(reason);
  EXPECT_EQ(update::WriteManifest(back), update::WriteManifest(m));
  EXPECT_EQ(back.Files[0].Path, u"Schemas/nfe v2.xsd");
  EXPECT_EQ(back.Files[0].DosTime, 0x5a2b6c00u);
  EXPECT_EQ(back.Files[0].Attributes, 33u);
  EXPECT_EQ(update::PatchName(back.Patches[0]), "patches/" + kC + "-" + kA + ".zst");
}

TEST(DeltaManifest, MalformedTextsAreRefused) {
  const std::string good = Header() + FileLine(kA, "velmo.exe");
  struct TCase {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"other first line", "quillon-manifest 2\n" + good.substr(good.find('\n') + 1)},
      {"no last line break", good.substr(0, good.size() - 1)},
      {"no version", good.substr(0, good.find("version")) + good.substr(good.find("package"))},
      {"absolute path", Header() + FileLine(kA, "/etc/passwd")},
      {"parent part", Header() + FileLine(kA, "a/../../x")},
      {"dot part", Header() + FileLine(kA, "./x")},
      {"empty part", Header() + FileLine(kA, "a//x")},
      {"backslash", Header() + FileLine(kA, "a\\x")},
      {"drive", Header() + FileLine(kA, "C:x")},
      {"control character", Header() + FileLine(kA, "a\rb")},
      {"trailing slash", Header() + FileLine(kA, "a/")},
      {"same path twice", good + FileLine(kB, "VELMO.EXE")},
      {"upper-case hash", Header() + FileLine(Upper(kA), "x")},
      {"short hash", Header() + FileLine(kA.substr(1), "x")},
      {"entry past the package", Header(150) + FileLine(kA, "x", 100, 100)},
      {"entry shorter than a header", Header() + FileLine(kA, "x", 0, 29)},
      {"unknown method", Header() + "file " + kA + " 10 0 100 12 5a2b6c00 32 x\n"},
      {"attributes over 127", Header() + "file " + kA + " 10 0 100 8 5a2b6c00 128 x\n"},
      {"huge number", Header() + "file " + kA + " 99999999999999999 0 100 8 5a2b6c00 0 x\n"},
      {"patch to no file", good + "patch " + kB + " " + kC + " 5 " + kA + "\n"},
      {"patch to itself", good + "patch " + kA + " " + kA + " 5 " + kB + "\n"},
      {"dir outside", good + "dir ../x\n"},
  };
  for (const TCase& c : cases) {
    update::TManifest m;
    String reason;
    EXPECT_FALSE(update::ParseManifest(c.Text, m, reason)) << c.Name;
    EXPECT_FALSE(reason.empty()) << c.Name;
  }
  update::TManifest m;
  String reason;
  EXPECT_TRUE(update::ParseManifest(good + "novidade qualquer coisa\n", m, reason))
      << "an unknown record kind is skipped: " << ToUtf8(reason);
}

TEST(DeltaManifest, OnlyATrustedSignatureOfTheSameVersionAndSizeIsTaken) {
  const std::string text = Header() + FileLine(kA, "velmo.exe");
  update::TTrustedKeys keys;
  String reason;
  ASSERT_TRUE(keys.Parse(FromUtf8(KeyA().Public), reason));
  const std::string size = " size=" + std::to_string(text.size());
  struct TCase {
    const char* Name;
    std::string Text, Signature;
    bool Taken;
  } cases[] = {
      {"signed by a trusted key", text, Sign(text, KeyA(), "quillon 4.2.1.0" + size), true},
      {"signed by another key", text, Sign(text, KeyC(), "quillon 4.2.1.0" + size), false},
      {"another version", text, Sign(text, KeyA(), "quillon 4.2.2.0" + size), false},
      {"no size", text, Sign(text, KeyA(), "quillon 4.2.1.0"), false},
      {"another size", text, Sign(text, KeyA(), "quillon 4.2.1.0 size=7"), false},
      {"text changed after signing", text.substr(0, text.size() - 2) + "y\n",
       Sign(text, KeyA(), "quillon 4.2.1.0" + size), false},
      {"comment edited", text,
       EditComment(Sign(text, KeyA(), "quillon 4.2.0.0" + size), "quillon 4.2.1.0" + size), false},
  };
  for (const TCase& c : cases) {
    update::TManifest m;
    reason.clear();
    EXPECT_EQ(update::ReadSignedManifest(c.Text, c.Signature, keys, u"4.2.1.0", m, reason), c.Taken)
        << c.Name << ": " << ToUtf8(reason);
  }
  // The version line must be the signed one.
  const std::string other = "quillon-manifest 1\nversion 4.2.0.0" + Header().substr(34);
  update::TManifest m;
  EXPECT_FALSE(update::ReadSignedManifest(
      other, Sign(other, KeyA(), "quillon 4.2.1.0 size=" + std::to_string(other.size())), keys,
      u"4.2.1.0", m, reason));
}

TEST(DeltaPlan, EachFileTakesTheCheapestCheckedWay) {
  update::TManifest m;
  m.PackageSize = 10000;
  m.Files = {
      {kA, 10, 0, 500, 8, 0, 0, u"kept"},
      {kB, 10, 0, 500, 8, 0, 0, u"patched"},
      {kC, 10, 0, 500, 8, 0, 0, u"patch larger than entry"},
      {Sha("d"), 10, 0, 300, 8, 0, 0, u"no patch"},
      {Sha("e"), 10, 0, 400, 8, 0, 0, u"stored"},
      {Sha("d"), 10, 0, 300, 8, 0, 0, u"same content again"},
      {Sha("f"), 10, 0, 200, 8, 0, 0, u"not installed"},
  };
  m.Patches = {{Sha("old b"), kB, 120, kA},
               {Sha("old b"), kB, 90, kC},  // the smaller of two
               {Sha("old c"), kC, 600, kA}};
  const std::vector<std::string> installed = {
      kA, Sha("old b"), Sha("old c"), Sha("x"), Sha("old"), Sha("y"), ""};
  const update::TDeltaPlan plan = update::PlanDelta(m, installed, {Sha("e")});
  using update::TWay;
  const TWay expected[] = {TWay::Kept,   TWay::Patched, TWay::Ranged, TWay::Ranged,
                           TWay::Stored, TWay::Stored,  TWay::Ranged};
  ASSERT_EQ(plan.Files.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(plan.Files[i].Way, expected[i]) << i;
  EXPECT_EQ(plan.Files[1].Patch, 1);
  EXPECT_EQ(plan.FetchBytes, 90 + 500 + 300 + 200);
}

// A patch from `from` to `to`, as the publisher makes it (long-distance matching, the old
// content as reference).
std::string MakePatch(const std::string& from, const std::string& to) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 19);
  ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 23);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_refPrefix(c, from.data(), from.size());
  std::string out(ZSTD_compressBound(to.size()), '\0');
  const size_t n = ZSTD_compress2(c, out.data(), out.size(), to.data(), to.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// A new file holding `bytes`, open for reading and writing at its start; null on a failure.
std::unique_ptr<platform::TFileHandle> FileWith(const String& path, const std::string& bytes) {
  std::unique_ptr<platform::TFileHandle> file;
  int64_t position = 0;
  if (platform::Env::Default().OpenFile(path, platform::TAccess::ReadWrite,
                                        platform::TShare::Exclusive,
                                        platform::TCreate::CreateAlways, file) != 0 ||
      file->Write(bytes.data(), bytes.size()) != 0 ||
      file->Seek(0, platform::TSeekOrigin::Begin, position) != 0)
    return nullptr;
  return file;
}

std::string Random(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char(rng() % 64 + 32);
  return s;
}

TEST(PatchApply, APatchMakesTheNewContentAndNothingElse) {
  testing_support::TTempDir dir;
  const std::string old = Random(3 << 20, 1);
  std::string now = old;
  now.replace(1 << 20, 5, "mudou");
  now += "fim";
  const std::string patch = MakePatch(old, now);
  ASSERT_LT(patch.size(), 1000u);
  std::string damaged = patch;
  damaged[damaged.size() / 2] ^= 0x55;
  struct TCase {
    const char* Name;
    std::string Reference, Patch;
    int64_t Size;
    bool Applies;
  } cases[] = {
      {"the right reference", old, patch, int64_t(now.size()), true},
      {"another reference", Random(3 << 20, 2), patch, int64_t(now.size()), false},
      {"cut short", old, patch.substr(0, patch.size() - 9), int64_t(now.size()), false},
      {"damaged", old, damaged, int64_t(now.size()), false},
      {"bytes after its end", old, patch + "x", int64_t(now.size()), false},
      {"more than the listed size", old, patch, int64_t(now.size()) - 1, false},
      {"less than the listed size", old, patch, int64_t(now.size()) + 1, false},
      {"not a patch", old, "PK\3\4 not zstd", int64_t(now.size()), false},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<platform::TFileHandle> in = FileWith(dir / u"p", c.Patch),
                                           out = FileWith(dir / u"out", "");
    ASSERT_TRUE(in && out);
    int64_t position = 0;
    std::string sha;
    String reason;
    EXPECT_EQ(update::ApplyPatch(c.Reference, *in, *out, c.Size, sha, reason), c.Applies)
        << c.Name << ": " << ToUtf8(reason);
    if (c.Applies) {
      EXPECT_EQ(sha, Sha(now)) << c.Name;
      out.reset();
      ASSERT_EQ(update::HashFile(dir / u"out", sha, position), 0);
      EXPECT_EQ(sha, Sha(now));
    } else {
      EXPECT_FALSE(reason.empty()) << c.Name;
    }
  }
}

TEST(PatchApply, AWindowLargerThanTheContentsNeedIsRefused) {
  testing_support::TTempDir dir;
  // A frame that asks for a 1 GiB window to make 100 bytes.
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 30);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  const std::string content = Random(100, 3);
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  ZSTD_CCtx_setPledgedSrcSize(c, ZSTD_CONTENTSIZE_UNKNOWN);
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  ZSTD_outBuffer outBuffer{frame.data(), frame.size(), 0};
  // Fed as a stream, the encoder cannot shrink the window to the content's size.
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(c, &outBuffer, &in, ZSTD_e_continue)));
  ZSTD_inBuffer none{nullptr, 0, 0};
  ASSERT_EQ(ZSTD_compressStream2(c, &outBuffer, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(c);
  frame.resize(outBuffer.pos);
  std::unique_ptr<platform::TFileHandle> patch = FileWith(dir / u"p", frame),
                                         out = FileWith(dir / u"out", "");
  ASSERT_TRUE(patch && out);
  std::string sha;
  String reason;
  EXPECT_FALSE(update::ApplyPatch("old", *patch, *out, 100, sha, reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
