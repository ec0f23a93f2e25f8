#include <gtest/gtest.h>
#include <httplib.h>

#include "TempDir.h"
#include "TestServer.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "server/ServerDefaults.h"
#include "util/UUtils.h"

using namespace server_test;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

void Put16(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8 & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A minimal Windows executable: headers and one ".rsrc" section holding a resource tree with
// one resource of type `resourceType` (16 = version), language pt-BR, whose fixed file version
// is a.b.c.d and product version 9.9.9.9.
std::string MakePe(bool pe32plus, uint32_t resourceType, uint16_t a, uint16_t b, uint16_t c,
                   uint16_t d) {
  std::string f(0x200, '\0');
  Put16(f, 0, 0x5A4D);  // "MZ"
  Put32(f, 0x3C, 0x40);
  Put32(f, 0x40, 0x00004550);  // "PE\0\0"
  const size_t coff = 0x44, optional = coff + 20;
  const uint32_t optionalSize = pe32plus ? 240 : 224, directories = pe32plus ? 112 : 96;
  Put16(f, coff, pe32plus ? 0x8664 : 0x14C);
  Put16(f, coff + 2, 1);  // one section
  Put16(f, coff + 16, optionalSize);
  Put16(f, optional, pe32plus ? 0x20B : 0x10B);
  Put32(f, optional + directories - 4, 16);
  const uint32_t rsrcRva = 0x1000, rsrcFile = 0x200;
  const size_t section = optional + optionalSize;
  f.replace(section, 5, ".rsrc");

  std::string r(0x58, '\0');  // resource tree: type -> name 1 -> language -> data entry
  Put16(r, 0x0E, 1);
  Put32(r, 0x10, resourceType);
  Put32(r, 0x14, 0x80000000u | 0x18);
  Put16(r, 0x18 + 0x0E, 1);
  Put32(r, 0x18 + 0x10, 1);
  Put32(r, 0x18 + 0x14, 0x80000000u | 0x30);
  Put16(r, 0x30 + 0x0E, 1);
  Put32(r, 0x30 + 0x10, 0x416);
  Put32(r, 0x30 + 0x14, 0x48);
  std::string v(92, '\0');  // VS_VERSIONINFO with its VS_FIXEDFILEINFO
  Put16(v, 0, 92);
  Put16(v, 2, 52);
  const char16_t key[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < 16; ++i) Put16(v, 6 + 2 * i, key[i]);
  Put32(v, 40, 0xFEEF04BDu);
  Put32(v, 44, 0x00010000u);
  Put32(v, 48, uint32_t(a) << 16 | b);
  Put32(v, 52, uint32_t(c) << 16 | d);
  Put32(v, 56, 0x00090009u);
  Put32(v, 60, 0x00090009u);
  Put32(r, 0x48, rsrcRva + uint32_t(r.size()));
  Put32(r, 0x4C, uint32_t(v.size()));
  r += v;

  Put32(f, optional + directories + 16, rsrcRva);
  Put32(f, optional + directories + 20, uint32_t(r.size()));
  Put32(f, section + 8, uint32_t(r.size()));
  Put32(f, section + 12, rsrcRva);
  Put32(f, section + 16, uint32_t(r.size()));
  Put32(f, section + 20, rsrcFile);
  return f + r;
}

TEST(FileVersionTest, ReadsTheFixedFileVersionOfWindowsExecutables) {
  TTempDir dir;
  TExeEnv env(dir / u"atualizador");
  platform::ScopedEnv scoped(env);
  const std::string good = MakePe(false, 16, 3, 2, 1, 0);
  const struct {
    const char* Name;
    std::string Bytes;
    const char16_t* Version;
  } cases[] = {
      {"pe32.exe", good, u"3.2.1.0"},
      {"pe32plus.exe", MakePe(true, 16, 10, 0, 19041, 65535), u"10.0.19041.65535"},
      {"icons-only.exe", MakePe(false, 3, 3, 2, 1, 0), u""},
      {"cut.exe", good.substr(0, good.size() - 20), u""},  // version block past the end
      {"bad-header.exe", "MZ" + std::string(0x3A, '\0') + "\xFF\xFF\xFF\x7F", u""},
      {"empty.exe", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(dir / FromUtf8(c.Name), c.Bytes);
    EXPECT_EQ(TUtil::FileVersion(dir / FromUtf8(c.Name)), c.Version);
  }
  // A bare name is looked for in the program folder.
  EXPECT_EQ(TUtil::FileVersion(u"pe32.exe"), u"3.2.1.0");
  EXPECT_EQ(TUtil::FileVersion(u"missing.exe"), u"");
  WriteFileBytes(dir / u"atualizador", good);
  EXPECT_EQ(TUtil::VersaoExe(), u"3.2.1.0");
}

TEST(FileVersionTest, RunningElfExecutableHasNoVersion) { EXPECT_EQ(TUtil::VersaoExe(), u""); }

// The program folder with velmo.exe of a given version, and the maker's web server.
struct TVersionSite {
  explicit TVersionSite(const char* notAtualAuto) {
    Server.Handle("/versao.php", [this](const httplib::Request& req, httplib::Response& res) {
      res.status = Status;
      res.set_content(req.get_param_value("domain_server") == "1" ? "dominio.exemplo" : Published,
                      "text/plain");
    });
    const String ini = Dir / u"atualizador.ini";
    TUtil::SetIni(u"Servidor", u"Web", Server.BaseU() + u"/", ini);
    TUtil::SetIni(u"Servidor", u"CertificadosCA", FromUtf8(Pki().CaPem), ini);
    if (notAtualAuto) TUtil::SetIni(u"Internet", u"NotAtualAuto", FromUtf8(notAtualAuto), ini);
  }
  void Installed(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    WriteFileBytes(Dir / u"velmo.exe", MakePe(false, 16, a, b, c, d));
  }
  TTempDir Dir;
  TExeEnv Env{Dir / u"atualizador"};
  platform::ScopedEnv Scoped{Env};
  TTestServer Server;
  int Status = 200;
  std::string Published;
};

TEST(GetAtualTest, ComparesTheDigitsOfInstalledAndPublishedVersions) {
  const struct {
    const char* Name;
    std::array<uint16_t, 4> Installed;  // {0,0,0,0}: velmo.exe missing
    const char* Published;
    int Status;
    const char* NotAtualAuto;  // nullptr: key absent
    bool Expected;
    int Requests;
  } cases[] = {
      {"newer published", {1, 0, 0, 9}, "1.0.1.0", 200, nullptr, true, 1},
      {"equal", {1, 0, 1, 0}, "1.0.1.0", 200, nullptr, false, 1},
      {"digits, not parts", {2, 1, 0, 0}, "2.0.10.5", 200, nullptr, true, 1},
      {"older published", {2, 0, 10, 5}, "2.1.0.0", 200, nullptr, false, 1},
      {"line break after the version", {1, 0, 0, 9}, "1.0.1.0\r\n", 200, nullptr, true, 1},
      {"check off", {1, 0, 0, 9}, "1.0.1.0", 200, "1", false, 0},
      {"check on (2)", {1, 0, 0, 9}, "1.0.1.0", 200, "2", true, 1},
      {"check on (0)", {1, 0, 0, 9}, "1.0.1.0", 200, "0", true, 1},
      {"error page", {1, 0, 0, 9}, "<html>404</html>", 404, nullptr, false, 1},
      {"not a number", {1, 0, 0, 9}, "1.0.x", 200, nullptr, false, 1},
      {"velmo.exe missing", {0, 0, 0, 0}, "1.0.1.0", 200, nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVersionSite site(c.NotAtualAuto);
    if (c.Installed != std::array<uint16_t, 4>{0, 0, 0, 0})
      site.Installed(c.Installed[0], c.Installed[1], c.Installed[2], c.Installed[3]);
    site.Published = c.Published;
    site.Status = c.Status;
    EXPECT_EQ(TUtil::GetAtual(), c.Expected);
    EXPECT_EQ(site.Server.Hits("/versao.php"), c.Requests);
  }
}

TEST(GetAtualTest, NotAtualAutoThatIsNotANumberFailsBeforeAnyRequest) {
  TVersionSite site("abc");
  site.Installed(1, 0, 0, 9);
  site.Published = "1.0.1.0";
  try {
    TUtil::GetAtual();
    ADD_FAILURE() << "no failure";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(site.Server.Hits("/versao.php"), 0);
}

TEST(GetAtualTest, UnreachableServerAnswersFalse) {
  TVersionSite site(nullptr);
  site.Installed(1, 0, 0, 9);
  TUtil::SetIni(u"Servidor", u"Web", u"https://nonexistent.invalid", site.Dir / u"atualizador.ini");
  EXPECT_FALSE(TUtil::GetAtual());
}

TEST(ServerDiscoveryTest, DomainHostAndLocalAddress) {
  TVersionSite site(nullptr);
  site.Published = "1.2.3.4";
  EXPECT_EQ(TUtil::GetDomainServer(), u"dominio.exemplo");
  EXPECT_EQ(TUtil::GetHost(site.Server.BaseU() + u"/versao.php"), u"1.2.3.4");
  EXPECT_EQ(TUtil::GetHost(u"https://nonexistent.invalid/versao.php"), u"");
  EXPECT_EQ(TUtil::GetDomainLocal(), DefaultIpLocal());
  TUtil::SetIni(u"Servidor", u"IpLocal", u"10.1.2.3", site.Dir / u"atualizador.ini");
  EXPECT_EQ(TUtil::GetDomainLocal(), u"10.1.2.3");
  TUtil::SetIni(u"Servidor", u"Web", u"https://nonexistent.invalid", site.Dir / u"atualizador.ini");
  EXPECT_EQ(TUtil::GetDomainServer(), u"");
}

}  // namespace
