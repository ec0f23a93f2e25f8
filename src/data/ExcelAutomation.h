// Our spreadsheet automation server: the object model that a program drives through the
// programmatic identifier "Excel.Application" (application, workbooks, sheets, cells with
// their font, interior and borders), writing real .xlsx workbooks on SaveAs.
//
// Every object below a workbook is a handle onto the workbook's data, as the automation
// interface hands them out: a cell's Font, Interior and Borders are fetched again for every
// change and nothing needs to be kept between calls. Colours are Windows colour words
// (0x00BBGGRR). Failures throw EOleError with the server's message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "core/String.h"
#include "data/Graphics.h"

class EOleError : public Exception {
 public:
  using Exception::Exception;
};

// What one cell holds.
struct TExcelCell {
  std::optional<String> Value;
  bool Bold = false;
  bool Italic = false;
  std::optional<TColor> FontColor;
  std::optional<TColor> InteriorColor;  // a solid fill
  std::optional<TColor> BorderColor;    // thin lines on all four sides
};

class TExcelWorksheet;

class TExcelFont {
 public:
  explicit TExcelFont(TExcelCell& cell) : FCell(cell) {}
  // The style by its name in the user's language or in English: "Normal"/"Regular",
  // "Negrito"/"Bold", "Itálico"/"Italic", "Negrito Itálico"/"Bold Italic" (any case).
  // Throws EOleError for other names.
  void SetFontStyle(const String& style);
  void SetColor(TColor color) { FCell.FontColor = ColorToRGB(color); }

 private:
  TExcelCell& FCell;
};

class TExcelInterior {
 public:
  explicit TExcelInterior(TExcelCell& cell) : FCell(cell) {}
  void SetColor(TColor color) { FCell.InteriorColor = ColorToRGB(color); }

 private:
  TExcelCell& FCell;
};

class TExcelBorders {
 public:
  explicit TExcelBorders(TExcelCell& cell) : FCell(cell) {}
  void SetColor(TColor color) { FCell.BorderColor = ColorToRGB(color); }

 private:
  TExcelCell& FCell;
};

// One cell of a sheet.
class TExcelRange {
 public:
  explicit TExcelRange(TExcelCell& cell) : FCell(cell) {}
  // Stores the text as text (it is not read as a number or a date).
  void SetValue(const String& value) { FCell.Value = value; }
  TExcelFont Font() { return TExcelFont(FCell); }
  TExcelInterior Interior() { return TExcelInterior(FCell); }
  TExcelBorders Borders() { return TExcelBorders(FCell); }

 private:
  TExcelCell& FCell;
};

class TExcelWorksheet {
 public:
  explicit TExcelWorksheet(String name) : Name(std::move(name)) {}
  // The cell at (row, column), both counted from 1. Throws EOleError outside the sheet
  // (1048576 rows, 16384 columns).
  TExcelRange Cells(int row, int column);
  const std::map<std::pair<int, int>, TExcelCell>& UsedCells() const { return FCells; }

  const String Name;

 private:
  std::map<std::pair<int, int>, TExcelCell> FCells;
};

class TExcelSheets {
 public:
  TExcelWorksheet& Add(String name);
  // Counted from 1; throws EOleError when there is no such sheet.
  TExcelWorksheet& Item(int index);
  int Count() const { return int(FItems.size()); }

 private:
  std::vector<std::unique_ptr<TExcelWorksheet>> FItems;
};

class TExcelWorkbook {
 public:
  TExcelWorkbook();  // one empty sheet, "Planilha1"
  TExcelSheets& Sheets() { return FSheets; }
  // Writes the workbook as an .xlsx file, whatever the name's extension. The file is written
  // beside the target under a temporary name and then put in its place, so an existing file
  // is either kept whole or replaced whole. Throws EOleError when it cannot be written.
  void SaveAs(const String& fileName);

 private:
  TExcelSheets FSheets;
};

class TExcelWorkbooks {
 public:
  TExcelWorkbook& Add();
  // Counted from 1; throws EOleError when there is no such workbook.
  TExcelWorkbook& Item(int index);
  int Count() const { return int(FItems.size()); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TExcelWorkbook>> FItems;
};

class TExcelApplication {
 public:
  // Whether the application's window is shown; it never is here, the property is kept.
  bool Visible = true;
  // Throws EOleError after Quit.
  TExcelWorkbooks& WorkBooks();
  // Closes every workbook without saving; the object answers nothing afterwards.
  void Quit();

 private:
  TExcelWorkbooks FWorkbooks;
  bool FQuit = false;
};

// Starts the automation server registered under `progId` (compared without regard to case).
// Throws EOleError "Invalid class string" when none is, as on a computer without it.
std::unique_ptr<TExcelApplication> CreateOleObject(StringView progId);

using TAutomationFactory = std::unique_ptr<TExcelApplication> (*)();

// Registers `factory` under `progId` for the lifetime of this object (nullptr: nothing is
// registered, as when the application is not installed), then restores what was there.
class ScopedAutomationServer {
 public:
  ScopedAutomationServer(String progId, TAutomationFactory factory);
  ~ScopedAutomationServer();
  ScopedAutomationServer(const ScopedAutomationServer&) = delete;
  ScopedAutomationServer& operator=(const ScopedAutomationServer&) = delete;

 private:
  String FKey;
  TAutomationFactory FPrevious;
};
