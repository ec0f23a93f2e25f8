// The updater window on the scripted front end: its start timer, its branding from velmo.ini in
// the program folder, and the pictures it is made of.
#include <gtest/gtest.h>

#include "TempDir.h"

#include <cstdlib>
#include <set>

#include "app/Artwork.h"
#include "app/UFrmAtual.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "ui/scripted/ScriptedUI.h"

namespace {

// The executable lives in a scratch folder; the clock moves only when the program sleeps.
class TAppEnv : public platform::EnvWrapper {
 public:
  explicit TAppEnv(String folder)
      : EnvWrapper(platform::Env::Default()), Folder(std::move(folder)) {}
  String ExecutablePath() override { return Folder + u"atualizador"; }
  uint64_t TickCountMs() override { return Now; }
  void Sleep(unsigned ms) override { Now += ms; }
  String Folder;
  uint64_t Now = 0;
};

class FrmAtualWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    FEnv = std::make_unique<TAppEnv>(FDir.Path());
    FScopedEnv = std::make_unique<platform::ScopedEnv>(*FEnv);
    FScopedUI = std::make_unique<ui::ScopedUI>(FUI);
    FUI.SetTitle(u"Quillon");
  }
  testing_support::TTempDir FDir;
  ui::TScriptedUI FUI;
  std::unique_ptr<TAppEnv> FEnv;
  std::unique_ptr<platform::ScopedEnv> FScopedEnv;
  std::unique_ptr<ui::ScopedUI> FScopedUI;
};

TEST_F(FrmAtualWindow, CreationBuildsTheDesignAndArmsTimer1For50Ms) {
  TFrmAtual form;
  EXPECT_EQ(::FrmAtual, &form);
  const ui::TSplashDesign& d = FUI.Window.Design;
  EXPECT_EQ(d.ClientWidth, 682);
  EXPECT_EQ(d.ClientHeight, 333);
  EXPECT_TRUE(d.TransparentColor);
  EXPECT_EQ(d.TransparentColorValue, ui::clBlack);
  EXPECT_TRUE(d.StartMinimized);
  EXPECT_EQ(d.Status.Caption, u"Fazendo Download da atualização . . .");
  EXPECT_EQ(d.Description.Caption, u"Emissor de Nota Fiscal Eletrônica NFe | NFCe");
  EXPECT_FALSE(FUI.TrayIcon.Visible);
  EXPECT_EQ(form.Timer1->Interval(), 50u);
  EXPECT_TRUE(form.Timer1->Enabled());
}

TEST_F(FrmAtualWindow, TheTimerFiresOnceAbout50MsAfterTheLoopStarts) {
  TFrmAtual form;
  FUI.Run();  // ends when no timer is left enabled
  EXPECT_EQ(FEnv->Now, 50u);
  EXPECT_FALSE(form.Timer1->Enabled());
}

TEST_F(FrmAtualWindow, BrandingComesFromVelmoIniInTheProgramFolder) {
  struct {
    const char* ini;  // nullptr: no file
    const char16_t* title;
    int titleFontSize;  // 0: the design's 36 points
  } cases[] = {
      {nullptr, u"Quillon", 0},
      {"[Parceiro]\r\nNome=\r\n", u"Quillon", 0},
      {"[Parceiro]\r\nNome=Acme\r\n", u"Acme", 0},
      {"[Parceiro]\r\nNome=Ótica Sol\r\n", u"Ótica Sol", 0},     // 9 characters
      {"[Parceiro]\r\nNome=Óticas Sol\r\n", u"Óticas Sol", 20},  // 10 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    const String ini = FEnv->Folder + u"velmo.ini";
    std::remove(ToUtf8(ini).c_str());
    // velmo.ini is an ANSI file of the main application.
    if (c.ini) {
      ASSERT_EQ(platform::WriteFileAtomically(ini, ToAnsi(FromUtf8(c.ini))), 0);
    }
    FUI.SetTitle(u"Quillon");
    TFrmAtual form;
    EXPECT_EQ(FUI.Title(), c.title);
    EXPECT_EQ(FUI.Window.Title, c.title);
    EXPECT_EQ(FUI.Window.Caption, String(c.title) + u" - Atualização automática");
    EXPECT_EQ(FUI.Window.TitleFontSize, c.titleFontSize);
    EXPECT_EQ(FUI.Window.Description, u"Emissor de Nota Fiscal Eletrônica NFe | NFCe");
  }
}

TEST(Artwork, SplashIsA256ColourPictureOnBlack) {
  const ui::TBitmap picture = SplashPicture();
  ASSERT_EQ(picture.Width, 682);
  ASSERT_EQ(picture.Height, 333);
  const std::set<uint32_t> colours(picture.Pixels.begin(), picture.Pixels.end());
  EXPECT_LE(colours.size(), 256u);
  EXPECT_GT(colours.size(), 16u);
  for (int corner : {0, 681, 682 * 332, 682 * 333 - 1})
    EXPECT_EQ(picture.Pixels[size_t(corner)], 0xFF000000u) << corner;
  // The area behind the status line and the bar is drawn (not see-through).
  EXPECT_NE(picture.Pixels[size_t(300 * 682 + 340)] & 0xFFFFFF, 0u);
}

TEST(Artwork, IconHasFiveSquareSizesWithTransparentCorners) {
  const std::vector<ui::TBitmap> icon = ApplicationIcon();
  ASSERT_EQ(icon.size(), 5u);
  const int sizes[] = {128, 64, 48, 32, 16};
  for (size_t i = 0; i < icon.size(); ++i) {
    const ui::TBitmap& image = icon[i];
    ASSERT_EQ(image.Width, sizes[i]);
    ASSERT_EQ(image.Height, sizes[i]);
    EXPECT_EQ(image.Pixels.front() >> 24, 0u);
    const int mid = sizes[i] / 2;
    EXPECT_EQ(image.Pixels[size_t(mid * sizes[i] + mid)] >> 24, 255u);
  }
}

}  // namespace
