// The updater window on the Qt front end, rendered offscreen: geometry, flags, captions, fonts
// and the see-through mask. Writes the rendered window (FrmAtual*.png) and the icon (Icon-*.png)
// to the test's build folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include "TempDir.h"

#include "app/Artwork.h"
#include "app/UFrmAtual.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "ui/qt/QtUI.h"

namespace {

// Puts the executable in a scratch folder whose velmo.ini holds the given partner name.
class TProgramFolderEnv : public platform::EnvWrapper {
 public:
  explicit TProgramFolderEnv(String folder)
      : EnvWrapper(platform::Env::Default()), FFolder(std::move(folder)) {}
  String ExecutablePath() override { return FFolder + u"atualizador"; }

 private:
  String FFolder;
};

class FrmAtualQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gUI = ui::qt::CreateQtUI().release();
  }
  static void TearDownTestSuite() {
    delete gUI;
    gUI = nullptr;
  }

  void SetUp() override {
    FDir = std::make_unique<testing_support::TTempDir>();
    FFolder = FDir->Path();
    FEnv = std::make_unique<TProgramFolderEnv>(FFolder);
    FScopedEnv = std::make_unique<platform::ScopedEnv>(*FEnv);
    FScopedUI = std::make_unique<ui::ScopedUI>(*gUI);
    gUI->SetTitle(u"Quillon");
  }
  void TearDown() override {
    FForm.reset();
    FDir.reset();
  }

  QWidget* Create(const std::string& velmoIni) {
    if (!velmoIni.empty()) {
      EXPECT_EQ(platform::WriteFileAtomically(FFolder + u"velmo.ini", velmoIni), 0);
    }
    FForm = std::make_unique<TFrmAtual>();
    return ui::qt::SplashWidget(*gUI);
  }

  static ui::IUserInterface* gUI;
  std::unique_ptr<testing_support::TTempDir> FDir;
  String FFolder;
  std::unique_ptr<TProgramFolderEnv> FEnv;
  std::unique_ptr<platform::ScopedEnv> FScopedEnv;
  std::unique_ptr<ui::ScopedUI> FScopedUI;
  std::unique_ptr<TFrmAtual> FForm;
};

ui::IUserInterface* FrmAtualQt::gUI = nullptr;

// The whole window as composed, without its mask (rendering a masked widget renders only the
// mask's bounding box).
QImage Composed(QWidget* form) {
  QImage image(form->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  const QRegion mask = form->mask();
  form->clearMask();
  form->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  form->setMask(mask);
  return image;
}

TEST_F(FrmAtualQt, WindowIsBorderlessCentredMinimisedAndLaidOutAsDesigned) {
  QWidget* form = Create("");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->objectName(), "FrmAtual");
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->size(), QSize(682, 333));
  EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
  const QRect screen = QApplication::primaryScreen()->geometry();
  EXPECT_EQ(form->geometry().center().x() / 2, screen.center().x() / 2);
  EXPECT_EQ(form->geometry().center().y() / 2, screen.center().y() / 2);

  struct {
    const char* name;
    QRect designed;
  } controls[] = {
      {"JvPanel1", {0, 0, 682, 333}},        {"Image1", {0, 0, 682, 333}},
      {"lblStatus", {98, 279, 221, 17}},     {"lblTitulo", {215, 119, 209, 66}},
      {"lblDescricao", {220, 183, 375, 27}}, {"ProgressBar1", {98, 302, 513, 17}},
  };
  for (const auto& c : controls) {
    auto* w = form->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    // Labels grow when a fallback font is wider; they never move or shrink.
    EXPECT_EQ(w->pos(), c.designed.topLeft()) << c.name;
    EXPECT_GE(w->width(), c.designed.width()) << c.name;
    EXPECT_GE(w->height(), c.designed.height()) << c.name;
  }
  auto* bar = form->findChild<QProgressBar*>("ProgressBar1");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(form->findChild<QWidget*>("Image1")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form->findChild<QWidget*>("lblStatus")->font().pixelSize(), 13);
  EXPECT_EQ(form->findChild<QWidget*>("lblDescricao")->font().pixelSize(), 16);
  EXPECT_TRUE(form->findChild<QWidget*>("lblDescricao")->font().bold());
  // The designed families come first; an installed fallback is used where they are missing.
  const QFont title = form->findChild<QWidget*>("lblTitulo")->font();
  EXPECT_EQ(title.families().value(0), "Tahoma");
  EXPECT_TRUE(QFontInfo(title).exactMatch() || !QFontInfo(title).family().isEmpty());
  EXPECT_EQ(form->findChild<QWidget*>("lblStatus")->font().families().value(0), "Segoe UI");
}

TEST_F(FrmAtualQt, PartnerNameBrandsTitleCaptionAndFontSize) {
  struct {
    std::string ini;
    const char16_t* title;
    int pixelSize;
  } cases[] = {
      {"", u"Quillon", 48},
      {"[Parceiro]\r\nNome=\r\n", u"Quillon", 48},
      {"[Outro]\r\nNome=Acme\r\n", u"Quillon", 48},
      {"[Parceiro]\r\nNome=Acme\r\n", u"Acme", 48},
      {"[Parceiro]\r\nNome=NoveLetra\r\n", u"NoveLetra", 48},    // 9 characters: 36 points
      {"[Parceiro]\r\nNome=DezLetras!\r\n", u"DezLetras!", 27},  // 10 characters: 20 points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    std::remove(ToUtf8(FFolder + u"velmo.ini").c_str());
    gUI->SetTitle(u"Quillon");
    QWidget* form = Create(c.ini);
    const String caption = String(c.title) + u" - Atualização automática";
    EXPECT_EQ(form->windowTitle().toStdU16String(), caption);
    EXPECT_EQ(gUI->Title(), c.title);
    auto* title = form->findChild<QWidget*>("lblTitulo");
    EXPECT_EQ(title->font().pixelSize(), c.pixelSize);
    // The whole name is drawn: the label is at least as wide as the text.
    EXPECT_GE(title->width(),
              QFontMetrics(title->font()).horizontalAdvance(QString::fromStdU16String(c.title)));
  }
}

TEST_F(FrmAtualQt, MaskLeavesOutExactlyTheBlackPixels) {
  QWidget* form = Create("[Parceiro]\r\nNome=Acme\r\n");
  const QImage image = Composed(form);
  image.save("FrmAtual.png");
  const QRegion mask = form->mask();
  ASSERT_FALSE(mask.isEmpty());
  int black = 0, shown = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool isBlack = (image.pixel(x, y) & 0xFFFFFF) == 0;
      ASSERT_EQ(mask.contains(QPoint(x, y)), !isBlack) << x << "," << y;
      (isBlack ? black : shown)++;
    }
  // The picture's background, outside the card, is black and see-through; the card shows.
  EXPECT_GT(black, 682 * 40);
  EXPECT_GT(shown, 682 * 200);
  EXPECT_FALSE(mask.contains(QPoint(2, 2)));
  EXPECT_TRUE(mask.contains(QPoint(400, 240)));
}

TEST_F(FrmAtualQt, MaskFollowsControlChanges) {
  QWidget* form = Create("");
  ui::ISplashWindow& window = FForm->Window();
  window.SetStatus(u"Instalando atualização . . . com um texto bem mais longo que o original");
  window.SetProgress(97);
  const QImage image = Composed(form);
  const QRegion mask = form->mask();
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      ASSERT_EQ(mask.contains(QPoint(x, y)), (image.pixel(x, y) & 0xFFFFFF) != 0) << x << "," << y;
  EXPECT_EQ(form->findChild<QProgressBar*>("ProgressBar1")->value(), 97);
  image.save("FrmAtual-install.png");
}

TEST_F(FrmAtualQt, IconImagesRenderAtEverySize) {
  for (const ui::TBitmap& image : ApplicationIcon()) {
    QImage icon(image.Width, image.Height, QImage::Format_ARGB32);
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x)
        icon.setPixel(x, y, image.Pixels[size_t(y) * image.Width + x]);
    EXPECT_TRUE(icon.save(QString("Icon-%1.png").arg(image.Width)));
  }
}

}  // namespace
