/*
 * Sets up the updater's splash window and leaves the update itself to a timer. The constructor
 * loads the fixed design, arms the timer that leads to Timer1Timer and connects the archive
 * component's progress to ExtractProgress. FormCreate comes last because it replaces the designed
 * title and caption, which loading the design afterwards would overwrite.
 */
#include "app/UFrmAtual.h"

#include "app/Artwork.h"
#include "platform/Path.h"
#include "util/UUtils.h"

TFrmAtual* FrmAtual = nullptr;

namespace {

// Fonts with the families to use where the designed one is not installed.
ui::TFontSpec Tahoma(int height, bool bold, ui::TColor color) {
  return {{u"Tahoma", u"Verdana", u"DejaVu Sans Condensed", u"DejaVu Sans"}, height, bold, color};
}
ui::TFontSpec SegoeUI(int height, ui::TColor color) {
  return {{u"Segoe UI", u"Noto Sans", u"Open Sans", u"Lato", u"DejaVu Sans"}, height, false, color};
}

}  // namespace

ui::TSplashDesign TFrmAtual::Design() {
  ui::TSplashDesign d;
  d.Name = u"FrmAtual";
  d.Caption = u"FrmAtual";
  d.ClientWidth = 682;
  d.ClientHeight = 333;
  d.Color = ui::clBlack;
  d.TransparentColor = true;
  d.TransparentColorValue = ui::clBlack;
  d.ScreenCenter = true;
  d.StartMinimized = true;
  // Negative heights are character heights in pixels: at 96 dots per inch, 11 * 72 / 96 is about 8
  // points.
  d.Font = Tahoma(-11, false, ui::clWindowText);
  static const ui::TBitmap picture = SplashPicture();  // drawn once per process
  d.Picture = picture;
  d.PictureCursor = ui::TCursor::crHandPoint;

  // Shares its left edge with the progress bar and ends at 279 + 17 = 296, six pixels above it.
  d.Status.Left = 98, d.Status.Top = 279, d.Status.Width = 221, d.Status.Height = 17;
  d.Status.Caption = u"Fazendo Download da atualização . . .";
  d.Status.Font = SegoeUI(-13, ui::clWhite);

  d.Title.Left = 215, d.Title.Top = 119, d.Title.Width = 209, d.Title.Height = 66;
  d.Title.Caption = u"Quillon";
  d.Title.Font = Tahoma(-48, true, ui::clWindowText);

  d.Description.Left = 220, d.Description.Top = 183, d.Description.Width = 375;
  d.Description.Height = 27;
  d.Description.Caption = u"Emissor de Nota Fiscal Eletrônica NFe | NFCe";
  d.Description.Font = Tahoma(-16, true, ui::clWindowText);

  for (ui::TLabelDesign* fx : {&d.Title, &d.Description}) {
    fx->Shadow = true;
    fx->ShadowLeft = -3, fx->ShadowTop = -3, fx->ShadowRight = 5, fx->ShadowBottom = 5;
  }

  d.Progress.Left = 98, d.Progress.Top = 302, d.Progress.Width = 513, d.Progress.Height = 17;
  d.Progress.Min = 0, d.Progress.Max = 100, d.Progress.Position = 0;
  return d;
}

TFrmAtual::TFrmAtual() {
  FrmAtual = this;
  Window().LoadDesign(Design());
  Timer1 = ui::UI().CreateTimer();
  Timer1->SetInterval(50);
  Timer1->SetOnTimer([this] { Timer1Timer(); });
  Timer1->SetEnabled(true);
  ZipManager1 = std::make_unique<TZipManager>();
  ZipManager1->OnProgress = [this](TCustomZipManager*, TZMProgressDetails& details) {
    ExtractProgress(details);
  };
  // After a failure here the window keeps its design and the timer stays armed, so the update
  // cycle still runs.
  try {
    FormCreate();
  } catch (const std::exception& failure) {
    ui::ShowException(failure);
  }
}

TFrmAtual::~TFrmAtual() {
  // Clears the pointer only if it still names this window, so a later instance stays reachable.
  if (FrmAtual == this) FrmAtual = nullptr;
}

void TFrmAtual::FormCreate() {
  // The folder is already fixed here, because the member FFixedFolder is constructed before the
  // constructor's body runs.
  const String configFile = platform::ProgramFolder() + u"velmo.ini";
  const String partner = TUtil::GetIni(u"Parceiro", u"Nome", u"", configFile);
  if (!partner.empty()) {
    ui::UI().SetTitle(partner);
    // A name of 9 UTF-16 units keeps the designed size; one of 10 gets 20 points.
    if (partner.size() > 9) Window().SetTitleFontSize(20);
    Window().SetTitle(partner);
  }
  // Reads the title back, so it must follow SetTitle; without a partner the application's existing
  // title is used.
  Window().SetCaption(ui::UI().Title() + u" - Atualização automática");
}
