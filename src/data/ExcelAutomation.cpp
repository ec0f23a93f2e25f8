#include "data/ExcelAutomation.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/Path.h"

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

// The spreadsheet's number format for a date pattern of the process's format settings:
// "dd/mm/yyyy" stays, "hh:nn:ss" becomes "hh:mm:ss" (n is the minute there), "/" and ":" are
// the settings' separators, quoted text is kept as literal text.
std::string NumberFormatOf(StringView pattern) {
  const TFormatSettings& settings = FormatSettings();
  String out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'\'' || c == u'"') {
      const size_t close = pattern.find(c, i + 1);
      const size_t end = close == StringView::npos ? pattern.size() : close;
      out += u'"' + String(pattern.substr(i + 1, end - i - 1)) + u'"';
      i = end;
    } else if (c == u'n' || c == u'N') {
      out += u'm';
    } else {
      const char16_t shown = c == u'/'   ? settings.DateSeparator
                             : c == u':' ? settings.TimeSeparator
                                         : c;
      if (std::u16string_view(u"dDmMyYhHsS/:.- ").find(shown) != std::u16string_view::npos)
        out += shown;
      else
        out += u'"' + String(1, shown) + u'"';
    }
  }
  return ToUtf8(out);
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether a "_xHHHH_" escape starts at `at`: the spreadsheet reads it as the character HHHH.
bool EscapeStartsAt(const String& text, size_t at) {
  if (at + 7 > text.size() || text[at] != u'_' || text[at + 1] != u'x' || text[at + 6] != u'_')
    return false;
  for (size_t i = at + 2; i < at + 6; ++i)
    if (!IsHexDigit(text[i])) return false;
  return true;
}

// Whether the unit at `at` may not stand in an XML 1.0 text as it is: the control characters
// other than tab and line feed (carriage return too, which XML reads as a line feed), U+FFFE,
// U+FFFF and a surrogate without its partner.
bool NeedsEscape(const String& text, size_t at) {
  const char16_t c = text[at];
  if (c < 0x20) return c != u'\t' && c != u'\n';
  if (c == 0xFFFE || c == 0xFFFF) return true;
  if (c >= 0xD800 && c <= 0xDBFF)
    return at + 1 >= text.size() || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF;
  if (c >= 0xDC00 && c <= 0xDFFF) return at == 0 || text[at - 1] < 0xD800 || text[at - 1] > 0xDBFF;
  return false;
}

// A text as a cell stores it. One longer than a cell holds is cut to the limit, never inside a
// surrogate pair. A character that XML cannot carry becomes the spreadsheet's escape "_xHHHH_",
// and the "_" of a text that reads as such an escape becomes "_x005F_", so that every text
// reads back as it was.
String CellText(const String& text) {
  constexpr size_t kMaxCellText = 32767;
  size_t n = std::min(text.size(), kMaxCellText);
  if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  const String cut = text.substr(0, n);
  String stored;
  stored.reserve(cut.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    if (NeedsEscape(cut, i) || EscapeStartsAt(cut, i))
      stored += Format(u"_x%.4X_", {int(cut[i])});
    else
      stored += cut[i];
  }
  return stored;
}

// One format per distinct look of a cell, made on first use.
class TFormats {
 public:
  explicit TFormats(lxw_workbook* workbook) : FWorkbook(workbook) {}
  lxw_format* For(const TExcelCell& cell, const std::string& numberFormat) {
    const auto key = std::make_tuple(cell.Bold, cell.Italic, cell.FontColor, cell.InteriorColor,
                                     cell.BorderColor, numberFormat);
    if (key == TKey()) return nullptr;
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
    if (!numberFormat.empty()) format_set_num_format(format, numberFormat.c_str());
    FFormats.emplace(key, format);
    return format;
  }

 private:
  using TKey = std::tuple<bool, bool, std::optional<TColor>, std::optional<TColor>,
                          std::optional<TColor>, std::string>;
  lxw_workbook* FWorkbook;
  std::map<TKey, lxw_format*> FFormats;
};

}  // namespace

// The workbook's file as it is written: libxlsxwriter in constant-memory mode on a temporary
// file, its own scratch files in the same temporary folder.
class TExcelWriter {
 public:
  TExcelWriter() {
    platform::Env& env = platform::Env::Default();
    const String folder = platform::IncludeTrailingPathDelimiter(env.TempFolder());
    FPath = platform::TemporarySibling(folder + u"planilha.xlsx");
    FScratchFolder = ToUtf8(folder);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = FScratchFolder.data();
    options.use_zip64 = LXW_TRUE;
    FWorkbook = workbook_new_opt(ToUtf8(FPath).c_str(), &options);
    if (!FWorkbook) throw EOleError(u"Not enough memory to start a workbook");
    FFormats = std::make_unique<TFormats>(FWorkbook);
  }
  ~TExcelWriter() {
    if (FWorkbook) workbook_close(FWorkbook);  // the only way to free the writer
    platform::Env::Default().DeleteFile(FPath);
  }
  TExcelWriter(const TExcelWriter&) = delete;
  TExcelWriter& operator=(const TExcelWriter&) = delete;

  void* AddSheet(const String& name) {
    CheckOpen();
    lxw_worksheet* sheet = workbook_add_worksheet(FWorkbook, ToUtf8(name).c_str());
    if (!sheet) throw EOleError(Format(u"The sheet '%s' could not be added", {name}));
    return sheet;
  }

  void WriteCell(void* target, int row, int column, const TExcelCell& cell) {
    auto* sheet = static_cast<lxw_worksheet*>(target);
    const lxw_row_t r = lxw_row_t(row - 1);
    const lxw_col_t c = lxw_col_t(column - 1);
    const TFormatSettings& settings = FormatSettings();
    lxw_error error = LXW_NO_ERROR;
    switch (cell.Value.VarType()) {
      case TVarType::varEmpty:
      case TVarType::varNull:
        error = worksheet_write_blank(sheet, r, c, FFormats->For(cell, ""));
        break;
      case TVarType::varInteger:
        error = worksheet_write_number(sheet, r, c, double(cell.Value.AsInteger()),
                                       FFormats->For(cell, ""));
        break;
      case TVarType::varDouble: {
        const double number = cell.Value.AsDouble();
        error = std::isfinite(number)
                    ? worksheet_write_number(sheet, r, c, number, FFormats->For(cell, ""))
                    : worksheet_write_string(sheet, r, c,
                                             ToUtf8(CellText(cell.Value.AsString())).c_str(),
                                             FFormats->For(cell, ""));
        break;
      }
      case TVarType::varBoolean:
        error =
            worksheet_write_boolean(sheet, r, c, cell.Value.AsBoolean(), FFormats->For(cell, ""));
        break;
      case TVarType::varDate: {
        const TDateTime dt = cell.Value.AsDateTime();
        if (dt.Year < 1900) {  // before the spreadsheet's first date: kept as text
          error =
              worksheet_write_string(sheet, r, c, ToUtf8(CellText(cell.Value.AsString())).c_str(),
                                     FFormats->For(cell, ""));
          break;
        }
        const bool midnight =
            dt.Hour == 0 && dt.Minute == 0 && dt.Second == 0 && dt.Millisecond == 0;
        const String pattern = midnight ? settings.ShortDateFormat
                                        : settings.ShortDateFormat + u" " + settings.LongTimeFormat;
        lxw_datetime value = {dt.Year, dt.Month,  dt.Day,
                              dt.Hour, dt.Minute, dt.Second + dt.Millisecond / 1000.0};
        error = worksheet_write_datetime(sheet, r, c, &value,
                                         FFormats->For(cell, NumberFormatOf(pattern)));
        break;
      }
      case TVarType::varString:
        error = worksheet_write_string(sheet, r, c, ToUtf8(CellText(cell.Value.AsString())).c_str(),
                                       FFormats->For(cell, ""));
        break;
    }
    if (error != LXW_NO_ERROR)
      throw EOleError(Format(u"The cell (%d, %d) could not be written: %s",
                             {row, column, FromUtf8(lxw_strerror(error))}));
  }

  // Completes the file. Throws EOleError when it cannot be written.
  void Finish() {
    CheckOpen();
    const lxw_error error = workbook_close(FWorkbook);
    FWorkbook = nullptr;
    if (error != LXW_NO_ERROR) {
      FFailure = FromUtf8(lxw_strerror(error));
      throw EOleError(FFailure);
    }
  }
  bool Finished() const { return FWorkbook == nullptr; }
  // Throws EOleError when the workbook is finished (it was saved) or failed.
  void CheckOpen() const {
    if (!FFailure.empty()) throw EOleError(FFailure);
    if (Finished()) throw EOleError(u"The workbook has been saved and takes no more changes");
  }
  const String& Path() const { return FPath; }
  const String& Failure() const { return FFailure; }

 private:
  String FPath;
  std::string FScratchFolder;
  lxw_workbook* FWorkbook = nullptr;
  std::unique_ptr<TFormats> FFormats;
  String FFailure;
};

namespace {

[[noreturn]] void FailSave(const String& fileName, const String& reason) {
  throw EOleError(Format(u"Unable to save '%s': %s", {fileName, reason}));
}

// Copies the file at `from` to `to` (a new file); answers a system error code.
int CopyNewFile(const String& from, const String& to) {
  platform::Env& env = platform::Env::Default();
  std::unique_ptr<platform::TFileHandle> in, out;
  if (int err = env.OpenFile(from, platform::TAccess::Read, platform::TShare::DenyWrite,
                             platform::TCreate::OpenExisting, in))
    return err;
  if (int err = env.OpenFile(to, platform::TAccess::Write, platform::TShare::Exclusive,
                             platform::TCreate::CreateNew, out))
    return err;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    size_t got = 0;
    if (int err = in->Read(buffer.data(), buffer.size(), got)) return err;
    if (got == 0) break;
    if (int err = out->Write(buffer.data(), got)) return err;
  }
  return out->Flush();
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

TExcelCell& TExcelRange::Cell() { return FSheet.Pending(FRow, FColumn); }

TExcelWorksheet::TExcelWorksheet(TExcelWriter& writer, String name)
    : Name(std::move(name)), FWriter(writer), FTarget(writer.AddSheet(Name)) {}

TExcelRange TExcelWorksheet::Cells(int row, int column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
    throw EOleError(Format(u"The cell (%d, %d) lies outside the sheet", {row, column}));
  Pending(row, column);
  WriteRowsBefore(row);
  return TExcelRange(*this, row, column);
}

TExcelCell& TExcelWorksheet::Pending(int row, int column) {
  FWriter.CheckOpen();
  if (row < FFirstPendingRow)
    throw EOleError(Format(u"Row %d has been written already; rows are filled in order", {row}));
  return FPending[{row, column}];
}

void TExcelWorksheet::WriteRowsBefore(int row) {
  auto it = FPending.begin();
  while (it != FPending.end() && it->first.first < row) {
    FWriter.WriteCell(FTarget, it->first.first, it->first.second, it->second);
    it = FPending.erase(it);
  }
  FFirstPendingRow = std::max(FFirstPendingRow, row);
}

TExcelWorksheet& TExcelSheets::Add(String name) {
  FItems.push_back(std::make_unique<TExcelWorksheet>(FWriter, std::move(name)));
  return *FItems.back();
}

TExcelWorksheet& TExcelSheets::Item(int index) {
  if (index < 1 || index > Count()) throw EOleError(u"Invalid index");
  return *FItems[size_t(index - 1)];
}

TExcelWorkbook::TExcelWorkbook() : FWriter(std::make_unique<TExcelWriter>()), FSheets(*FWriter) {
  FSheets.Add(u"Planilha1");
}

TExcelWorkbook::~TExcelWorkbook() = default;

void TExcelWorkbook::SaveAs(const String& fileName) {
  if (fileName.empty()) FailSave(fileName, u"no file name");
  if (!FWriter->Finished() || !FWriter->Failure().empty()) {
    try {
      FWriter->CheckOpen();
      for (int s = 1; s <= FSheets.Count(); ++s) FSheets.Item(s).WriteRowsBefore(INT_MAX);
      FWriter->Finish();
    } catch (const EOleError& e) {
      FailSave(fileName, e.Message());
    }
  }
  platform::Env& env = platform::Env::Default();
  // A name of its own beside the target, so two saves never share a temporary file.
  const String temporary = platform::TemporarySibling(fileName);
  if (const int error = CopyNewFile(FWriter->Path(), temporary); error != 0) {
    env.DeleteFile(temporary);
    FailSave(fileName, Format(u"system error %d", {error}));
  }
  if (const int error = env.RenameFile(temporary, fileName, true); error != 0) {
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
