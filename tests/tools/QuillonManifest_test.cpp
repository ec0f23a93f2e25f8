// quillon-manifest on a small release folder: the manifest reads back, every file record
// delimits an entry of the package that decodes to the listed content, the patches turn the
// earlier contents into the new ones with the zstd program, a patch not clearly smaller than
// the file's entry is left out, and a package that does not hold the folder stops everything.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "TempDir.h"
#include "core/Text.h"
#include "update/DeltaManifest.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) (text += hex[digest[i] >> 4]) += hex[digest[i] & 15];
  return text;
}

std::string RawInflate(const std::string& data, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return result == Z_STREAM_END && z.avail_out == 0 ? out : "<inflate failed>";
}

uint32_t Le(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

// A program-like file: text and code-like bytes that deflate compresses somewhat.
std::string ProgramBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    bytes += "function_" + std::to_string(random() % 5000) + "(";
    for (int i = 0; i < 12; ++i) bytes += char(random() % 256);
  }
  bytes.resize(size);
  return bytes;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

class QuillonManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FDir.Native();
    // The release: a program changed in one place since the earlier releases, a text rewritten
    // whole (random bytes, so no patch can be small), a schema that did not change, an empty
    // file and a name outside ASCII, below a folder.
    const std::string program = ProgramBytes(400000, 1);
    std::string changed = program;
    changed.replace(200000, 24, "a string literal changed");
    Write(root + "new/velmo.exe", changed);
    Write(root + "new/leia.txt", RandomBytes(5000, 2));
    Write(root + "new/Schemas/nfe.xsd", "<schema v2/>");
    Write(root + "new/Schemas/vazio.txt", "");
    Write(root + "new/Configuração/opções.ini", "[Sistema]\r\nSerie=1\r\n");
    for (const char* earlier : {"old1/", "old2/"}) {
      Write(root + earlier + "velmo.exe", program);
      Write(root + earlier + "leia.txt", RandomBytes(5000, 3));
      Write(root + earlier + "Schemas/nfe.xsd", "<schema v2/>");
    }
    fs::create_directories(root + "out");
  }

  int RunTool(const std::string& package, const std::string& extra = "") {
    return Shell("'" QUILLON_MANIFEST_TOOL "' '" + root + "new' '" + package + "' 4.2.1.0 '" +
                 root + "out' " + extra + " > '" + root + "tool.log' 2>&1");
  }

  update::TManifest ReadManifest() {
    update::TManifest manifest;
    String reason;
    EXPECT_TRUE(update::ParseManifest(Read(root + "out/quillon.manifest"), manifest, reason))
        << ToUtf8(reason);
    return manifest;
  }

  testing_support::TTempDir FDir;
  std::string root;
};

// Every file record against the package: its slice is a local header naming the path, whose
// data decodes to the listed size and hash (the folder's file).
struct TPackageCase {
  const char* Name;
  const char* Command;  // run in the release folder; writes ../p.zip
};

class QuillonManifestPackages : public QuillonManifest,
                                public ::testing::WithParamInterface<TPackageCase> {};

TEST_P(QuillonManifestPackages, EveryEntryLiesWhereTheManifestSays) {
  ASSERT_EQ(Shell("cd '" + root + "new' && " + GetParam().Command), 0);
  const std::string package = root + "p.zip";
  ASSERT_EQ(RunTool(package), 0) << Read(root + "tool.log");
  const update::TManifest manifest = ReadManifest();
  const std::string zip = Read(package);
  EXPECT_EQ(manifest.Version, u"4.2.1.0");
  EXPECT_EQ(manifest.PackageSize, int64_t(zip.size()));
  EXPECT_EQ(manifest.PackageSha256, Sha256(zip));
  std::set<std::string> paths;
  for (const update::TManifestFile& file : manifest.Files) {
    const std::string path = ToUtf8(file.Path);
    paths.insert(path);
    SCOPED_TRACE(path);
    ASSERT_LE(file.Offset + file.Length, int64_t(zip.size()));
    const std::string entry = zip.substr(size_t(file.Offset), size_t(file.Length));
    ASSERT_EQ(Le(entry, 0, 4), 0x04034b50u);
    const size_t nameSize = Le(entry, 26, 2), extraSize = Le(entry, 28, 2);
    EXPECT_EQ(entry.substr(30, nameSize), path);
    EXPECT_EQ(int(Le(entry, 8, 2)), file.Method);
    const std::string data = entry.substr(30 + nameSize + extraSize);
    const std::string content = file.Method == 8 ? RawInflate(data, size_t(file.Size)) : data;
    EXPECT_EQ(int64_t(content.size()), file.Size);
    EXPECT_EQ(Sha256(content), file.Sha256);
    EXPECT_EQ(content, Read(root + "new/" + path));
  }
  EXPECT_EQ(paths, (std::set<std::string>{"velmo.exe", "leia.txt", "Schemas/nfe.xsd",
                                          "Schemas/vazio.txt", "Configuração/opções.ini"}));
  EXPECT_TRUE(manifest.Patches.empty());
}

const TPackageCase kPackages[] = {
    {"ZipAsPublished", "zip -q -r -X ../p.zip ."},
    {"ZipStored", "zip -q -r -X -0 ../p.zip ."},
    // Zip64 extra fields in every header, and the Zip64 end records.
    {"ZipForcedZip64", "zip -q -r -X -fz ../p.zip ."},
    // Written to a pipe: sizes in data descriptors after the data.
    {"ZipStreamed", "zip -q -r -X - . | cat > ../p.zip"},
};
INSTANTIATE_TEST_SUITE_P(Packages, QuillonManifestPackages, ::testing::ValuesIn(kPackages),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(QuillonManifest, PatchesFromEarlierReleasesApplyWithTheZstdProgram) {
  ASSERT_EQ(Shell("cd '" + root + "new' && zip -q -r -X ../p.zip ."), 0);
  // Two earlier releases with the same old program: its patch is made once.
  ASSERT_EQ(RunTool(root + "p.zip", "'" + root + "old1' '" + root + "old2'"), 0)
      << Read(root + "tool.log");
  const update::TManifest manifest = ReadManifest();
  const update::TManifestFile* program = nullptr;
  for (const update::TManifestFile& file : manifest.Files)
    if (file.Path == u"velmo.exe") program = &file;
  ASSERT_NE(program, nullptr);
  // Only the program's: the rewritten text's patch is not clearly smaller than its entry, and
  // the schema did not change.
  ASSERT_EQ(manifest.Patches.size(), 1u);
  const update::TManifestPatch& patch = manifest.Patches[0];
  EXPECT_EQ(patch.From, Sha256(Read(root + "old1/velmo.exe")));
  EXPECT_EQ(patch.To, program->Sha256);
  const std::string file = root + "out/" + update::PatchName(patch);
  EXPECT_EQ(patch.Size, int64_t(Read(file).size()));
  EXPECT_EQ(patch.Sha256, Sha256(Read(file)));
  EXPECT_LE(patch.Size * 4, program->Length * 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "out/patches"), fs::directory_iterator()),
            1);
  ASSERT_EQ(Shell("zstd -q -d --long=31 --patch-from='" + root + "old1/velmo.exe' '" + file +
                  "' -o '" + root + "patched'"),
            0);
  EXPECT_EQ(Read(root + "patched"), Read(root + "new/velmo.exe"));
}

// What stops the tool: exit status 1 (2 for the command line), a message, no manifest.
TEST_F(QuillonManifest, RefusesWithAClearMessageAndWritesNothing) {
  ASSERT_EQ(Shell("cd '" + root +
                  "new' && zip -q -r -X ../p.zip . && head -c 3000 ../p.zip > "
                  "../cut.zip"),
            0);
  // The first entry's local header naming another file than the central directory does.
  ASSERT_EQ(Shell("cd '" + root +
                  "' && cp p.zip local.zip && printf Z | dd of=local.zip bs=1 seek=30 "
                  "conv=notrunc 2>/dev/null"),
            0);
  // An entry compressed with bzip2 (method 12), which a client cannot decode.
  ASSERT_EQ(Shell("cd '" + root + "new' && zip -q -X -Z bzip2 ../bzip.zip velmo.exe"), 0);
  // The tool on FOLDER new/, the package `package` (under the test's folder) and OUTDIR out/.
  auto tool = [&](const std::string& package, const std::string& version,
                  const std::string& more = "") {
    return "'" QUILLON_MANIFEST_TOOL "' '" + root + "new' '" + root + package + "' " + version +
           " '" + root + "out'" + more;
  };
  struct TCase {
    const char* Name;
    std::string Command;
    int Status;
    const char* Message;
  } cases[] = {
      {"too few arguments", "'" QUILLON_MANIFEST_TOOL "' a b c", 2, "usage:"},
      {"bad version", tool("p.zip", "4.2"), 2, "VERSION must look like"},
      {"no previous folder", tool("p.zip", "4.2.1.0", " '" + root + "none'"), 2, "is not a folder"},
      {"not a package", tool("new/leia.txt", "4.2.1.0"), 1, "no end of central directory record"},
      {"cut package", tool("cut.zip", "4.2.1.0"), 1, "no end of central directory record"},
      {"local header", tool("local.zip", "4.2.1.0"), 1, "the local header names another file"},
      {"method", tool("bzip.zip", "4.2.1.0"), 1, "compression method 12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Shell(c.Command + " > '" + root + "tool.log' 2>&1"), c.Status);
    EXPECT_NE(Read(root + "tool.log").find(c.Message), std::string::npos)
        << Read(root + "tool.log");
    EXPECT_FALSE(fs::exists(root + "out/quillon.manifest"));
  }
}

// The folder changed after the package was made: the same size with other bytes is caught
// too, since the manifest's hashes would not be those of the package's entries.
TEST_F(QuillonManifest, RefusesAPackageThatDoesNotHoldTheFolder) {
  ASSERT_EQ(Shell("cd '" + root + "new' && zip -q -r -X ../p.zip ."), 0);
  for (const std::string& changed : {std::string("<schema v3/>"), std::string("<schema v2/>!")}) {
    SCOPED_TRACE(changed);
    Write(root + "new/Schemas/nfe.xsd", changed);
    EXPECT_EQ(RunTool(root + "p.zip"), 1);
    EXPECT_NE(Read(root + "tool.log")
                  .find("Schemas/nfe.xsd: the package's entry does not hold FOLDER's file"),
              std::string::npos)
        << Read(root + "tool.log");
    EXPECT_FALSE(fs::exists(root + "out/quillon.manifest"));
  }
}

}  // namespace
