// Our spreadsheet automation server: the object model that a program drives through the
// programmatic identifier "Excel.Application" (application, workbooks, sheets, cells with
// their font, interior and borders), writing real .xlsx workbooks.
//
// Every object below a workbook is a handle onto the workbook's data, as the automation
// interface hands them out: a cell's Font, Interior and Borders are fetched again for every
// change and nothing needs to be kept between calls. Colours are Windows colour words
// (0x00BBGGRR). Failures throw EOleError with the server's message.
//
// A workbook streams its rows to disk as they are filled (libxlsxwriter's constant-memory
// mode), so that its memory stays flat whatever the number of rows: a sheet holds only the
// rows from the last one reached on, and reaching a cell of a later row writes the rows
// before it for good. Rows are therefore filled in order; a cell of a written row throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "core/String.h"
#include "core/Variant.h"
#include "data/Graphics.h"

class EOleError : public Exception {
 public:
  using Exception::Exception;
};

// What one cell holds.
struct TExcelCell {
  // Empty or null: no value. A text is kept as text (never read as a formula, a number or a
  // date); integers and doubles are numbers; a date-time is a date shown in the process's
  // short date format, followed by its long time format when the time is not midnight.
  TVariant Value;
  bool Bold = false;
  bool Italic = false;
  std::optional<TColor> FontColor;
  std::optional<TColor> InteriorColor;  // a solid fill
  std::optional<TColor> BorderColor;    // thin lines on all four sides
};

class TExcelWorksheet;
class TExcelWriter;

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

// One cell of a sheet. A handle: every call finds the cell again, and throws EOleError once
// its row has been written.
class TExcelRange {
 public:
  TExcelRange(TExcelWorksheet& sheet, int row, int column)
      : FSheet(sheet), FRow(row), FColumn(column) {}
  // Stores the value as TExcelCell says.
  void SetValue(const TVariant& value) { Cell().Value = value; }
  TExcelFont Font() { return TExcelFont(Cell()); }
  TExcelInterior Interior() { return TExcelInterior(Cell()); }
  TExcelBorders Borders() { return TExcelBorders(Cell()); }

 private:
  TExcelCell& Cell();
  TExcelWorksheet& FSheet;
  int FRow, FColumn;
};

class TExcelWorksheet {
 public:
  TExcelWorksheet(TExcelWriter& writer, String name);
  // The cell at (row, column), both counted from 1; the rows above `row` are written for
  // good. Throws EOleError outside the sheet (1048576 rows, 16384 columns) and for a row
  // written already.
  TExcelRange Cells(int row, int column);

  const String Name;

 private:
  friend class TExcelRange;
  friend class TExcelWorkbook;
  // The cell, for a row not written yet. Throws EOleError otherwise.
  TExcelCell& Pending(int row, int column);
  // Writes the rows held before `row` (all of them for INT_MAX).
  void WriteRowsBefore(int row);

  TExcelWriter& FWriter;
  void* FTarget;  // the writer's sheet
  int FFirstPendingRow = 1;
  std::map<std::pair<int, int>, TExcelCell> FPending;  // rows >= FFirstPendingRow
};

class TExcelSheets {
 public:
  explicit TExcelSheets(TExcelWriter& writer) : FWriter(writer) {}
  TExcelWorksheet& Add(String name);
  // Counted from 1; throws EOleError when there is no such sheet.
  TExcelWorksheet& Item(int index);
  int Count() const { return int(FItems.size()); }

 private:
  TExcelWriter& FWriter;
  std::vector<std::unique_ptr<TExcelWorksheet>> FItems;
};

class TExcelWorkbook {
 public:
  // One empty sheet, "Planilha1". The workbook is written to a temporary file in the system's
  // temporary folder as it is filled; throws EOleError when that file cannot be started.
  TExcelWorkbook();
  ~TExcelWorkbook();  // removes the temporary file
  TExcelWorkbook(const TExcelWorkbook&) = delete;
  TExcelWorkbook& operator=(const TExcelWorkbook&) = delete;

  TExcelSheets& Sheets() { return FSheets; }
  // Finishes the workbook and copies it to `fileName` as an .xlsx file, whatever the name's
  // extension. The copy goes beside the target under a temporary name and is then put in its
  // place, so an existing file is either kept whole or replaced whole. Throws EOleError when
  // it cannot be written. The workbook takes no changes afterwards (cells throw); SaveAs may
  // be called again for more copies.
  void SaveAs(const String& fileName);

 private:
  std::unique_ptr<TExcelWriter> FWriter;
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
