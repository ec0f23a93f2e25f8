// Unix symbolic links met by the Windows build under Wine, where the system shows them as their
// targets and deleting one deletes its target. Nothing may ever delete through one: not the
// platform layer's calls, not a test's temporary-folder removal.
#include <gtest/gtest.h>

#include <memory>

#include "HostShell.h"
#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"

using namespace platform;
using namespace testing_support;

namespace {

Env& E() { return Env::Default(); }

// Makes `link` a Unix link to `target` with the host's own tools.
void HostLink(const String& target, const String& link) {
  ASSERT_EQ(
      RunHostCommand("ln -s " + ShellQuote(HostPath(target)) + " " + ShellQuote(HostPath(link))),
      0);
}

class WineLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningUnderWine()) GTEST_SKIP() << "Unix links exist only under Wine";
    WriteFileBytes(Outside / u"victim.txt", "precious");
    ASSERT_EQ(E().CreateDirectory(Outside / u"victims"), 0);
    WriteFileBytes(Outside / u"victims\\kept.txt", "kept");
    WriteFileBytes(Folder / u"plain.txt", "ours");
    HostLink(Outside / u"victim.txt", Folder / u"file-link");
    HostLink(Outside / u"victims", Folder / u"folder-link");
    ASSERT_EQ(E().CreateDirectory(Folder / u"sub"), 0);
    HostLink(Outside / u"victim.txt", Folder / u"sub\\LINK.TXT");
  }
  void ExpectOutsideIntact() {
    EXPECT_EQ(ReadFileBytes(Outside / u"victim.txt"), "precious");
    EXPECT_EQ(ReadFileBytes(Outside / u"victims\\kept.txt"), "kept");
  }
  TTempDir Outside, Folder;
};

TEST_F(WineLinks, AreSeenAsLinksAndNeverDeletedThrough) {
  for (const char16_t* name : {u"file-link", u"folder-link", u"sub\\LINK.TXT", u"sub\\link.txt"}) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_TRUE(E().IsSymbolicLink(Folder / name));
    EXPECT_NE(E().DeleteFile(Folder / name), 0);
    EXPECT_NE(E().RemoveDirectory(Folder / name), 0);
  }
  ExpectOutsideIntact();
  // Ordinary files and folders, also named in another case, are not links and are deleted.
  EXPECT_FALSE(E().IsSymbolicLink(Folder / u"PLAIN.txt"));
  EXPECT_FALSE(E().IsSymbolicLink(Folder / u"sub"));
  EXPECT_EQ(E().DeleteFile(Folder / u"PLAIN.txt"), 0);
  EXPECT_FALSE(E().FileExists(Folder / u"plain.txt"));
}

TEST_F(WineLinks, ATemporaryFolderHoldingLinksIsRemovedWithoutHarmingTheirTargets) {
  String removed;
  {
    TTempDir folder;
    removed = folder.Path();
    WriteFileBytes(folder / u"own.txt", "x");
    HostLink(Outside / u"victim.txt", folder / u"link");
    HostLink(Outside / u"victims", folder / u"dirlink");
  }
  EXPECT_FALSE(E().DirectoryExists(removed));
  ExpectOutsideIntact();
}

}  // namespace
