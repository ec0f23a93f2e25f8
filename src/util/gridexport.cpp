// Grid export of TUtil: what a data grid shows, written to a spreadsheet file through the
// spreadsheet application's automation interface. Values go in as the spreadsheet would take
// them typed in: numbers and dates as numbers and dates, texts as texts (a text that starts
// like a formula stays a text).
#include <vector>

#include "core/DateTime.h"
#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Variant.h"
#include "data/DBGrid.h"
#include "data/ExcelAutomation.h"
#include "util/UUtils.h"

namespace {

// The cell at (row, column) of sheet 1 of workbook 1, reached from the application each time.
TExcelRange Cell(TExcelApplication& excel, int row, int column) {
  return excel.WorkBooks().Item(1).Sheets().Item(1).Cells(row, column);
}

TField& FieldOf(const TColumn& column) {
  TField* field = column.Field();
  if (!field) throw EDatabaseError(Format(u"Field '%s' not found", {column.FieldName}));
  return *field;
}

// A date, and possibly a time, written as the process's short date format writes it, with the
// long time format after a blank: the numbers are taken in the pattern's order of day, month
// and year, then hour, minute and second. A year written with one or two digits is taken in
// the century window (00-49: 2000-2049, 50-99: 1950-1999); one written with three or four
// digits stands as written ("0099" is the year 99). False for anything else.
bool ReadDateTime(StringView text, TDateTime& dt) {
  std::vector<int> numbers;
  std::vector<size_t> widths;  // digits written for each number
  for (size_t i = 0; i < text.size();) {
    if (text[i] < u'0' || text[i] > u'9') {
      ++i;
      continue;
    }
    int value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits)
      if (digits < 5) value = value * 10 + (text[i] - u'0');
    if (digits > 4) return false;
    numbers.push_back(value);
    widths.push_back(digits);
  }
  if (numbers.size() != 3 && numbers.size() != 5 && numbers.size() != 6) return false;
  const String pattern = UpperCase(FormatSettings().ShortDateFormat);
  const size_t day = pattern.find(u'D'), month = pattern.find(u'M'), year = pattern.find(u'Y');
  if (day == String::npos || month == String::npos || year == String::npos) return false;
  // The place of each part among the first three numbers.
  auto rank = [&](size_t at) { return int(at > day) + int(at > month) + int(at > year); };
  dt = TDateTime();
  dt.Day = numbers[size_t(rank(day))];
  dt.Month = numbers[size_t(rank(month))];
  dt.Year = numbers[size_t(rank(year))];
  if (widths[size_t(rank(year))] <= 2) dt.Year += dt.Year < 50 ? 2000 : 1900;
  if (numbers.size() > 3) {
    dt.Hour = numbers[3];
    dt.Minute = numbers[4];
    dt.Second = numbers.size() > 5 ? numbers[5] : 0;
  }
  return IsValidDateTime(dt);
}

// The field's value as the spreadsheet should hold it: numbers of numeric fields as numbers,
// dates of date fields as dates, everything else (and a value that does not read as its
// field's kind) as text. A null value is empty.
TVariant CellValue(const TField& field) {
  if (field.IsNull()) return TVariant();
  const String text = field.AsString();
  switch (field.DataType) {
    case TFieldType::ftInteger: {
      int64_t integer = 0;
      if (TryStrToInt64(Trim(text), integer)) return TVariant(integer);
      break;
    }
    case TFieldType::ftFloat: {
      double number = 0;
      if (TryStrToFloat(text, number)) return TVariant(number);
      break;
    }
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
      TDateTime dt;
      if (ReadDateTime(text, dt)) return TVariant(dt);
      break;
    }
    default: break;
  }
  return TVariant(text);
}

}  // namespace

bool TUtil::GridToExcelFile(TDBGrid& Grid, String ExcelFile) {
  TDataSet* dataSet = Grid.DataSet();
  if (!dataSet || !dataSet->Active()) return false;
  try {
    std::unique_ptr<TExcelApplication> excel = CreateOleObject(u"Excel.Application");
    excel->Visible = false;
    excel->WorkBooks().Add();

    const TBookmark current = dataSet->GetBookmark();
    dataSet->First();
    int row = 1;
    if (!dataSet->Eof()) {
      for (int c = 0; c < Grid.Columns.Count(); ++c) {
        const TColumn& column = Grid.Columns[c];
        Cell(*excel, row, c + 1).SetValue(TVariant(column.Title.Caption));
        Cell(*excel, row, c + 1).Font().SetFontStyle(u"Negrito");
        Cell(*excel, row, c + 1).Interior().SetColor(ColorToRGB(column.Title.Color));
        Cell(*excel, row, c + 1).Font().SetColor(ColorToRGB(column.Title.Font.Color));
      }
    }
    while (!dataSet->Eof()) {
      ++row;
      for (int c = 0; c < Grid.Columns.Count(); ++c) {
        const TColumn& column = Grid.Columns[c];
        Cell(*excel, row, c + 1).SetValue(CellValue(FieldOf(column)));
        Cell(*excel, row, c + 1).Interior().SetColor(ColorToRGB(column.Color));
        Cell(*excel, row, c + 1).Font().SetColor(ColorToRGB(column.Font.Color));
        Cell(*excel, row, c + 1).Borders().SetColor(ColorToRGB(Grid.FixedColor));
      }
      dataSet->Next();
    }
    if (current.Valid()) dataSet->GotoBookmark(current);
    excel->WorkBooks().Item(1).SaveAs(ExcelFile);
    excel->Quit();
    return true;
  } catch (...) {
    return false;
  }
}
