// System information: the rules over the platform's answers (tables over a fake Env), and the
// real answers of this machine being present and well formed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "util/UUtils.h"

namespace {

class TFakeSystem : public platform::EnvWrapper {
 public:
  TFakeSystem() : EnvWrapper(platform::Env::Default()) {}
  String Name, Version, Host, Home, ConfigHome;
  int SerialError = 0;
  uint32_t Serial = 0;
  String AskedRoot;

  void OsProduct(String& name, String& version) override {
    name = Name;
    version = Version;
  }
  int VolumeSerial(const String& root, uint32_t& serial) override {
    AskedRoot = root;
    serial = Serial;
    return SerialError;
  }
  String HostName() override { return Host; }
  String HomeFolder() override { return Home; }
  String EnvironmentVariable(const String& name) override {
    return name == u"XDG_CONFIG_HOME" ? ConfigHome : EnvWrapper::EnvironmentVariable(name);
  }
};

std::string Narrow(const String& s) { return ToUtf8(s); }

TEST(SysInfo, VersionTextAndWindows10Rule) {
  struct Case {
    const char16_t* name;
    const char16_t* version;
    const char16_t* text;
    bool windows10;
  } cases[] = {
      {u"Windows 10 Pro", u"6.3", u"Windows 10 Pro (version 6.3)", true},
      {u"Windows 8.1", u"6.3", u"Windows 8.1 (version 6.3)", true},
      {u"Windows 10 Enterprise", u"6.3", u"Windows 10 Enterprise (version 6.3)", true},
      {u"WINDOWS 10 HOME", u"6.3", u"WINDOWS 10 HOME (version 6.3)", true},
      {u"Windows 7 Professional", u"6.1", u"Windows 7 Professional (version 6.1)", false},
      {u"Microsoft Windows 11 Pro", u"6.3", u"Microsoft Windows 11 Pro (version 6.3)", false},
      {u"", u"", u" (version )", false},  // registry values unreadable
      {u"Debian GNU/Linux", u"12", u"Debian GNU/Linux (version 12)", false},
  };
  TFakeSystem fake;
  platform::ScopedEnv installed(fake);
  for (const Case& c : cases) {
    fake.Name = c.name;
    fake.Version = c.version;
    EXPECT_EQ(Narrow(TUtil::Versao_windows()), Narrow(c.text));
    EXPECT_EQ(TUtil::isWindows10(), c.windows10) << Narrow(c.name);
  }
}

TEST(SysInfo, SerialNumberFormatting) {
  struct Case {
    const char16_t* drive;
    uint32_t serial;
    int error;
    const char16_t* root;
    const char16_t* text;
  } cases[] = {
      {u"C", 0x1234ABCD, 0, u"C:\\", u"1234ABCD"}, {u"C", 255, 0, u"C:\\", u"000000FF"},
      {u"D", 0, 0, u"D:\\", u"00000000"},          {u"E", 0xFFFFFFFF, 0, u"E:\\", u"FFFFFFFF"},
      {u"Z", 0x1234, 15, u"Z:\\", u"0"},  // no such drive
  };
  TFakeSystem fake;
  platform::ScopedEnv installed(fake);
  for (const Case& c : cases) {
    fake.Serial = c.serial;
    fake.SerialError = c.error;
    EXPECT_EQ(Narrow(TUtil::SerialNum(c.drive)), Narrow(c.text));
    EXPECT_EQ(Narrow(fake.AskedRoot), Narrow(c.root));
  }
}

TEST(SysInfo, HostNameIsCutToFifteenCharacters) {
  TFakeSystem fake;
  platform::ScopedEnv installed(fake);
  fake.Host = u"estacao-caixa-numero-07";
  EXPECT_EQ(Narrow(TUtil::RetornaHostName()), "estacao-caixa-n");
  fake.Host = u"pdv1";
  EXPECT_EQ(Narrow(TUtil::RetornaHostName()), "pdv1");
}

TEST(SysInfo, DocumentsFolderFollowsTheUserDirsFile) {
  if (platform::PathDelim != u'/')
    GTEST_SKIP() << "the user-dirs file is the Linux desktop's; Windows answers its known folder";
  namespace fs = std::filesystem;
  const testing_support::TTempDir temp;
  const fs::path home = fs::path(temp.Native()) / "home";
  fs::create_directories(home / ".config");
  TFakeSystem fake;
  fake.Home = FromUtf8(home.string());
  platform::ScopedEnv installed(fake);

  // Neither a user-dirs entry nor ~/Documents: the system has no such folder.
  EXPECT_EQ(Narrow(TUtil::GetMeusDocs()), "");

  fs::create_directories(home / "Documents");
  EXPECT_EQ(Narrow(TUtil::GetMeusDocs()), (home / "Documents").string());

  std::ofstream(home / ".config" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Area de trabalho\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n";
  EXPECT_EQ(Narrow(TUtil::GetMeusDocs()), (home / "Documentos").string());

  // XDG_CONFIG_HOME moves the file.
  fs::create_directories(home / "cfg");
  std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n";
  fake.ConfigHome = FromUtf8((home / "cfg").string());
  EXPECT_EQ(Narrow(TUtil::GetMeusDocs()), "/srv/docs");
}

TEST(SysInfo, RealAnswersAreWellFormed) {
  EXPECT_TRUE(TUtil::isRemoto());
  EXPECT_FALSE(TUtil::InfoCPU().empty());
  EXPECT_TRUE(std::regex_match(Narrow(TUtil::Versao_windows()), std::regex(".+ \\(version .*\\)")))
      << Narrow(TUtil::Versao_windows());

  const std::string ip = Narrow(TUtil::RetornaIP());
  EXPECT_TRUE(std::regex_match(ip, std::regex("(\\d{1,3}\\.){3}\\d{1,3}"))) << ip;
  const String host = TUtil::RetornaHostName();
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), 15u);

  const String temp = TUtil::GetTemporaryDir();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), platform::PathDelim);
  for (const String& folder : {TUtil::GetWinDir(), TUtil::GetSysDir()}) {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), platform::PathDelim);
    EXPECT_TRUE(platform::Env::Default().DirectoryExists(folder)) << Narrow(folder);
  }
  // POSIX has one root and no drive letters; Windows answers letters.
  const bool letters = platform::PathDelim != u'/';
  for (const char16_t drive : {TUtil::GetWindowsDrive(), TUtil::obterLetraDriveAtual()}) {
    if (letters) {
      EXPECT_TRUE(drive >= u'A' && drive <= u'Z') << int(drive);
    } else {
      EXPECT_EQ(drive, u'/');
    }
  }

  // The drive character this platform reports names a real volume; a letter names none.
  const std::string serial = Narrow(TUtil::SerialNum(String(1, TUtil::GetWindowsDrive())));
  EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9A-F]{8}"))) << serial;
  if (!letters) {
    EXPECT_EQ(Narrow(TUtil::SerialNum(u"C")), "0");
  }
}

}  // namespace
