// Grid export of TUtil: what a data grid shows, written to a spreadsheet file through the
// spreadsheet application's automation interface.
#include "core/Format.h"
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
        Cell(*excel, row, c + 1).SetValue(column.Title.Caption);
        Cell(*excel, row, c + 1).Font().SetFontStyle(u"Negrito");
        Cell(*excel, row, c + 1).Interior().SetColor(ColorToRGB(column.Title.Color));
        Cell(*excel, row, c + 1).Font().SetColor(ColorToRGB(column.Title.Font.Color));
      }
    }
    while (!dataSet->Eof()) {
      ++row;
      for (int c = 0; c < Grid.Columns.Count(); ++c) {
        const TColumn& column = Grid.Columns[c];
        Cell(*excel, row, c + 1).SetValue(FieldOf(column).AsString());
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
