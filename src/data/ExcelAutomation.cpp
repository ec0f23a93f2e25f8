#include "data/ExcelAutomation.h"

#include <xlsxwriter.h>

#include <map>
#include <string>
#include <tuple>

#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

std::map<String, TAutomationFactory>& Servers() {
  static std::map<String, TAutomationFactory> servers = {
      {u"EXCEL.APPLICATION", []() { return std::make_unique<TExcelApplication>(); }},
  };
  return servers;
}

// A Windows colour word (0x00BBGGRR) as the 0xRRGGBB the file format wants.
lxw_color_t FileColor(TColor color) {
  const uint32_t word = uint32_t(color);
  const uint32_t rgb = ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
  return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb;  // 0 means "no colour" to the writer
}

// One format per distinct look of a cell, made on first use.
class TFormats {
 public:
  explicit TFormats(lxw_workbook* workbook) : FWorkbook(workbook) {}
  lxw_format* For(const TExcelCell& cell) {
    const auto key = std::make_tuple(cell.Bold, cell.Italic, cell.FontColor, cell.InteriorColor,
                                     cell.BorderColor);
    if (key == std::make_tuple(false, false, std::optional<TColor>(), std::optional<TColor>(),
                               std::optional<TColor>()))
      return nullptr;
    auto found = FFormats.find(key);
    if (found != FFormats.end()) return found->second;
    lxw_format* format = workbook_add_format(FWorkbook);
    if (!format) throw EOleError(u"Not enough memory to add a cell format");
    if (cell.Bold) format_set_bold(format);
    if (cell.Italic) format_set_italic(format);
    if (cell.FontColor) format_set_font_color(format, FileColor(*cell.FontColor));
    if (cell.InteriorColor) {
      format_set_pattern(format, LXW_PATTERN_SOLID);
      format_set_bg_color(format, FileColor(*cell.InteriorColor));
    }
    if (cell.BorderColor) {
      format_set_border(format, LXW_BORDER_THIN);
      format_set_border_color(format, FileColor(*cell.BorderColor));
    }
    FFormats.emplace(key, format);
    return format;
  }

 private:
  using TKey =
      std::tuple<bool, bool, std::optional<TColor>, std::optional<TColor>, std::optional<TColor>>;
  lxw_workbook* FWorkbook;
  std::map<TKey, lxw_format*> FFormats;
};

[[noreturn]] void FailSave(const String& fileName, const String& reason) {
  throw EOleError(Format(u"Unable to save '%s': %s", {fileName, reason}));
}

// Writes `sheets` to `path` (a new file). The writer is freed on every path.
void WriteWorkbook(TExcelSheets& sheets, const String& path, const String& fileName) {
  lxw_workbook* workbook = workbook_new(ToUtf8(path).c_str());
  if (!workbook) FailSave(fileName, u"not enough memory");
  try {
    TFormats formats(workbook);
    for (int s = 1; s <= sheets.Count(); ++s) {
      TExcelWorksheet& sheet = sheets.Item(s);
      lxw_worksheet* target = workbook_add_worksheet(workbook, ToUtf8(sheet.Name).c_str());
      if (!target) FailSave(fileName, u"the sheet could not be added");
      for (const auto& [place, cell] : sheet.UsedCells()) {
        const lxw_row_t row = lxw_row_t(place.first - 1);
        const lxw_col_t column = lxw_col_t(place.second - 1);
        lxw_format* format = formats.For(cell);
        const lxw_error error =
            cell.Value
                ? worksheet_write_string(target, row, column, ToUtf8(*cell.Value).c_str(), format)
                : worksheet_write_blank(target, row, column, format);
        if (error != LXW_NO_ERROR) FailSave(fileName, FromUtf8(lxw_strerror(error)));
      }
    }
  } catch (...) {
    // Closing is the only way to free the writer; it leaves a file that the caller removes.
    workbook_close(workbook);
    throw;
  }
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) FailSave(fileName, FromUtf8(lxw_strerror(error)));
}

}  // namespace

void TExcelFont::SetFontStyle(const String& style) {
  const String name = Trim(UpperCase(style));
  struct TStyle {
    const char16_t* Name;
    bool Bold, Italic;
  };
  static const TStyle styles[] = {
      {u"NORMAL", false, false},        {u"REGULAR", false, false},   {u"NEGRITO", true, false},
      {u"BOLD", true, false},           {u"ITÁLICO", false, true},    {u"ITALIC", false, true},
      {u"NEGRITO ITÁLICO", true, true}, {u"BOLD ITALIC", true, true},
  };
  for (const TStyle& known : styles) {
    if (name == known.Name) {
      FCell.Bold = known.Bold;
      FCell.Italic = known.Italic;
      return;
    }
  }
  throw EOleError(Format(u"Unable to set the FontStyle property of the Font class: '%s'", {style}));
}

TExcelRange TExcelWorksheet::Cells(int row, int column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
    throw EOleError(Format(u"The cell (%d, %d) lies outside the sheet", {row, column}));
  return TExcelRange(FCells[{row, column}]);
}

TExcelWorksheet& TExcelSheets::Add(String name) {
  FItems.push_back(std::make_unique<TExcelWorksheet>(std::move(name)));
  return *FItems.back();
}

TExcelWorksheet& TExcelSheets::Item(int index) {
  if (index < 1 || index > Count()) throw EOleError(u"Invalid index");
  return *FItems[size_t(index - 1)];
}

TExcelWorkbook::TExcelWorkbook() { FSheets.Add(u"Planilha1"); }

void TExcelWorkbook::SaveAs(const String& fileName) {
  if (fileName.empty()) FailSave(fileName, u"no file name");
  platform::Env& env = platform::Env::Default();
  // A name of its own beside the target, so two saves never share a temporary file.
  const String temporary = platform::TemporarySibling(fileName);
  try {
    WriteWorkbook(FSheets, temporary, fileName);
  } catch (...) {
    env.DeleteFile(temporary);
    throw;
  }
  const int error = env.RenameFile(temporary, fileName, true);
  if (error != 0) {
    env.DeleteFile(temporary);
    FailSave(fileName, Format(u"system error %d", {error}));
  }
}

TExcelWorkbook& TExcelWorkbooks::Add() {
  FItems.push_back(std::make_unique<TExcelWorkbook>());
  return *FItems.back();
}

TExcelWorkbook& TExcelWorkbooks::Item(int index) {
  if (index < 1 || index > Count()) throw EOleError(u"Invalid index");
  return *FItems[size_t(index - 1)];
}

TExcelWorkbooks& TExcelApplication::WorkBooks() {
  if (FQuit) throw EOleError(u"The automation server has quit");
  return FWorkbooks;
}

void TExcelApplication::Quit() {
  FWorkbooks.Clear();
  FQuit = true;
}

std::unique_ptr<TExcelApplication> CreateOleObject(StringView progId) {
  auto found = Servers().find(UpperCase(progId));
  if (found == Servers().end() || !found->second) throw EOleError(u"Invalid class string");
  return found->second();
}

ScopedAutomationServer::ScopedAutomationServer(String progId, TAutomationFactory factory)
    : FKey(UpperCase(progId)) {
  auto& servers = Servers();
  auto found = servers.find(FKey);
  FPrevious = found == servers.end() ? nullptr : found->second;
  servers[FKey] = factory;
}

ScopedAutomationServer::~ScopedAutomationServer() { Servers()[FKey] = FPrevious; }
