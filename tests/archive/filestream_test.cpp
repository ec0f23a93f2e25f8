// The archive file: open modes, reopening with the identity check, sharing, long paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "ZipTestKit.h"
#include "archive/ZMFileStream.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace ziptest;

namespace {
std::string Archive(const std::string& data) {
  TZipBuilder b;
  b.Add({.Name = "f.txt", .Data = data});
  return b.Build();
}
}  // namespace

TEST(ZMFileStream, InvalidModesFailWithoutOpening) {
  TTempDir dir;
  const String path = FromUtf8(dir.Write("x.bin", "0123456789"));
  TZipFixture f;
  TZMSingleFileStream s(f.Zip.Body());
  for (unsigned mode : {0x03u, 0x50u, 0x4Fu + 0x10u}) {
    EXPECT_FALSE(s.File_Open(path, mode)) << mode;
    EXPECT_EQ(s.LastError(), 87);
  }
  ASSERT_TRUE(s.File_Open(path, ZMArchiveOpenMode));
  char buf[4];
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::End), 6);
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_TRUE(s.IsEndOfFile());
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.File_Close();
  EXPECT_EQ(s.Seek(0, TSeekOrigin::Begin), -1);
  EXPECT_FALSE(s.File_Open(FromUtf8(dir.File("none")), ZMArchiveOpenMode));
}

TEST(ZMFileStream, SeeksLandWhereReadsAndWritesLeftOff) {
  TTempDir dir;
  const String path = FromUtf8(dir.File("rw.bin"));
  TZipFixture f;
  TZMSingleFileStream s(f.Zip.Body());
  ASSERT_TRUE(s.File_Create(path));
  ASSERT_EQ(s.Write("0123456789", 10), 10);
  char buf[8] = {};
  EXPECT_EQ(s.Seek(2, TSeekOrigin::Begin), 2);
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(s.Seek(5, TSeekOrigin::Begin), 5);  // where the read stopped
  EXPECT_EQ(s.Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "56");
  EXPECT_EQ(s.Seek(0, TSeekOrigin::End), 10);
  EXPECT_EQ(s.Seek(7, TSeekOrigin::Begin), 7);
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(s.Position(), 10);
  // A reopened file starts at its beginning, whatever the old handle's position was.
  ASSERT_TRUE(s.File_Open(path, ZMArchiveOpenMode));
  EXPECT_EQ(s.Seek(10, TSeekOrigin::Begin), 10);
  EXPECT_EQ(s.Read(buf, 3), 0);
  EXPECT_EQ(s.Seek(0, TSeekOrigin::Begin), 0);
  EXPECT_EQ(s.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], '0');
}

TEST(ZMFileStream, ReopenChecksTheFileIsUnchanged) {
  TTempDir dir;
  const std::string path = dir.Write("a.zip", Archive("first"));
  TZipFixture f;
  f.Load(path);
  ASSERT_EQ(f.Zip.Count(), 1);
  TZMZipReader* zr = f.Zip.Body().CurrentZip(true, false);
  EXPECT_EQ(zr->File_Reopen(ZMArchiveOpenMode), 0);
  zr->File_Close();
  // Replace the archive under the same name.
  std::filesystem::remove(path);
  dir.Write("a.zip", Archive("second, longer"));
  const int code = zr->File_Reopen(ZMArchiveOpenMode);
  EXPECT_EQ(ZMMessageIdOf(code), 56);
  EXPECT_EQ(f.Zip.Body().ErrMsg(code), u"File changed: '" + FromUtf8(path) + u"'");
  zr->File_Close();
}

TEST(ZMFileStream, ArchiveOpenForWritingElsewhereCannotBeOpened) {
  TTempDir dir;
  const std::string path = dir.Write("a.zip", Archive("data"));
  std::unique_ptr<platform::TFileHandle> writer;
  ASSERT_EQ(platform::Env::Default().OpenFile(FromUtf8(path), platform::TAccess::Write,
                                              platform::TShare::DenyNone,
                                              platform::TCreate::OpenExisting, writer),
            0);
  TZipFixture f;
  f.Zip.SetUnattended(true);
  f.Load(path);
  EXPECT_EQ(f.Zip.ErrCode(), 59);
  EXPECT_EQ(f.Zip.ErrMessage(), u"Zip file could not be opened: '" + FromUtf8(path) + u"'");
  writer.reset();
  f.Load(path);
  EXPECT_EQ(f.Zip.ErrCode(), 0);
  EXPECT_EQ(f.Zip.Count(), 1);
}

TEST(ZMFileStream, LongPathOpens) {
  TTempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 290) folder += "/" + std::string(40, 'p');
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/long.zip";
  ASSERT_GE(path.size(), 300u);
  { std::ofstream(path, std::ios::binary) << Archive("long"); }
  TZipFixture f;
  f.Load(path);
  EXPECT_EQ(f.Zip.ErrCode(), 0);
  EXPECT_EQ(f.Zip.Count(), 1);
}

TEST(ZMFileStream, RelativeNamesAreExpanded) {
  TTempDir dir;
  dir.Write("rel.zip", Archive("r"));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TZipFixture f;
  f.Load("./sub/../rel.zip");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ToUtf8(f.Zip.ZipFileName()),
            (std::filesystem::canonical(dir.Path()) / "rel.zip").string());
  EXPECT_EQ(f.Zip.Count(), 1);
}

TEST(ZMFileStream, DosTimeFromFileTime) {
  // 2024-02-29 13:45:58 UTC
  const uint64_t ft = 116444736000000000ULL + uint64_t(1709214358) * 10000000ULL;
  const uint32_t dos = ZMFileTimeToDosDateTime(ft);
  EXPECT_EQ(dos >> 16, uint32_t(((2024 - 1980) << 9) | (2 << 5) | 29));
  EXPECT_EQ(dos & 0xFFFF, uint32_t((13 << 11) | (45 << 5) | 29));
  EXPECT_EQ(ZMFileTimeToDosDateTime(0), 0u);
}
