// Grid and window helpers of TUtil: sorting a grid by a clicked title, fitting and sizing its
// columns, and adapting forms to dense screens and to the work area.
#include <cstdint>

#include "core/Exception.h"
#include "data/DBClient.h"
#include "data/DBGrid.h"
#include "data/Forms.h"
#include "data/Query.h"
#include "data/SqlOrderBy.h"
#include "ui/UI.h"
#include "util/UUtils.h"

namespace {

constexpr int kIndicatorWidth = 11;
constexpr int kAutoSizeMargin = 14;
constexpr TColor kGradientStartColor = 15784647;  // blue 240, green 218, red 199
constexpr int kDenseScreenPpi = 110;
constexpr int kDenseFontSize = 6;
constexpr int kWorkAreaOverlap = 3;

// The pixels that grid lines and the record indicator take beside the columns.
int GridDecorationWidth(const TDBGrid& grid) {
  int width = 0;
  if (grid.Options & dgColLines) width += grid.Columns.Count();
  if (grid.Options & dgIndicator) width += kIndicatorWidth;
  return width;
}

bool DenseWindowsScreen() {
  return TUtil::isWindows10() && Screen().PixelsPerInch > kDenseScreenPpi;
}

TClientDataSet& ClientDataSetOf(TDBGrid& grid) {
  auto* dataSet = dynamic_cast<TClientDataSet*>(grid.DataSet());
  if (!dataSet) throw EDatabaseError(u"Invalid class typecast");
  return *dataSet;
}

// `sql` with the terms of its ORDER BY `clause` replaced by `order`; whatever follows the
// terms (LIMIT, OFFSET) is kept. One blank after BY stays, as in a rewrite that keeps the text
// up to the clause's blank.
String WithOrder(const String& sql, const TSqlOrderBy& clause, const String& order) {
  size_t keep = clause.ByEnd;
  if (keep < clause.TermsEnd &&
      (sql[keep] == u' ' || sql[keep] == u'\t' || sql[keep] == u'\r' || sql[keep] == u'\n'))
    ++keep;
  String text = sql.substr(0, keep) + u" " + order;
  if (clause.TermsEnd < sql.size()) text += u" " + sql.substr(clause.TermsEnd);
  return text;
}

// Re-runs the query ordered by `field`: the terms of the statement's own ORDER BY (found as
// SQLite reads the text, not inside a comment, a literal or a subquery) are replaced by the
// field and the direction, and whatever follows them (LIMIT, OFFSET) is kept. The direction
// is DESC when the old terms hold "ASC" anywhere (so a field whose name contains ASC sorts
// descending from the second click on), ASC otherwise. The field is named as the query's
// OrderByTerm gives it (an identifier, or the position of an expression column) and must be
// one of the query's own fields, so no name can change what the statement does; a name that
// SQLite would read as another column, or refuse as ambiguous (a name that joined tables
// share), is replaced by the column's position. A statement without an ORDER BY of its own is
// left as it is.
//
// When the database refuses the new statement, the query runs its old one again and stands on
// the record it stood on, and the error is shown to the user: the grid keeps its rows.
void OrderQuery(TZQuery& query, const TField& field) {
  if (query.FindField(field.FieldName) != &field) return;
  const String sql = query.SQL.Text();
  TSqlOrderBy clause;
  if (!FindOrderBy(sql, clause)) return;
  const String old = sql.substr(clause.ByEnd, clause.TermsEnd - clause.ByEnd);
  const String direction = old.find(u"ASC") != String::npos ? u" DESC" : u" ASC";
  const String position = IntToStr(field.Index() + 1);
  const String term = query.OrderByTerm(field);
  String text = WithOrder(sql, clause, term + direction);
  if (term != position) {
    const String byPosition = WithOrder(sql, clause, position + direction);
    if (!query.CompilesAlike(text, byPosition)) text = byPosition;
  }
  const int recNo = query.RecNo();
  ui::UI().ProcessMessages();
  query.Close();
  query.SQL.SetText(text);
  try {
    query.Open();
  } catch (const Exception& refused) {
    query.SQL.SetText(sql);
    try {
      query.Open();
      for (int place = 1; place < recNo && !query.Eof(); ++place) query.Next();
    } catch (const Exception&) {
      // The old statement fails now as well (its table is gone): the query stays closed.
    }
    TUtil::Erro(u"Erro: " + refused.Message());
  }
}

}  // namespace

void TUtil::AlternarTituloGrid(TDBGrid& Grid, TColumn& Coluna, TColor /*Cor*/) {
  for (const auto& column : Grid.Columns) column->Title.Font.Style = 0;
  TClientDataSet& dataSet = ClientDataSetOf(Grid);
  const TField* bound = Coluna.Field();
  const String field = bound ? bound->FieldName : Coluna.FieldName;
  String index;
  TIndexOptions options = 0;
  if (dataSet.IndexName() == field + u"_ASC") {
    index = field + u"_DESC";
    options = ixDescending;
  } else {
    index = field + u"_ASC";
  }
  if (dataSet.IndexDefs.IndexOf(index) < 0) dataSet.IndexDefs.Add(index, field, options);
  dataSet.IndexDefs.Update();
  Coluna.Title.Font.Style = fsBold;
  dataSet.SetIndexName(index);
  dataSet.First();
}

void TUtil::OrdenarTituloGrid(TDBGrid& Grid, TColumn& Coluna, TColor /*Cor*/) {
  TField* field = Coluna.Field();
  if (!field || field->Calculated()) return;
  try {
    TDataSet* dataSet = Grid.DataSet();
    if (!dataSet || !dataSet->Active()) return;
    if (auto* clientDataSet = dynamic_cast<TClientDataSet*>(dataSet)) {
      const String name = field->FieldName;
      clientDataSet->IndexDefs.Clear();
      clientDataSet->IndexDefs.Add(name, name, 0);
      clientDataSet->SetIndexFieldNames(name);
    } else if (auto* query = dynamic_cast<TZQuery*>(dataSet)) {
      OrderQuery(*query, *field);
    }
  } catch (...) {
    // Other failures are ignored, without a message.
  }
}

void TUtil::AutoSizeDBGrid(TDBGrid& xDBGrid) {
  if (auto* enhanced = dynamic_cast<TJvDBGrid*>(&xDBGrid)) {
    enhanced->GradientStartColor = kGradientStartColor;
    enhanced->BorderStyle = TBorderStyle::bsNone;
  }
  int total = 0;
  int stretched = 0;
  for (const auto& column : xDBGrid.Columns) {
    total += column->Width;
    if (TField* field = column->Field(); field && field->Tag != 0) ++stretched;
  }
  total += GridDecorationWidth(xDBGrid) + kAutoSizeMargin;
  int extra = xDBGrid.ClientWidth() - total;
  if (stretched > 0) extra /= stretched;
  for (const auto& column : xDBGrid.Columns) {
    TField* field = column->Field();
    if (!field || field->Tag == 0) continue;
    column->Width += extra;
    if (column->Width < field->Tag) column->Width = field->Tag;
  }
}

void TUtil::DimensionarGrid(TDBGrid& dbg, TForm& formulario) {
  const TCanvas& canvas = dbg.Canvas;
  const int count = dbg.Columns.Count();
  int totalWidth = 0;
  int64_t totalSize = 0;
  for (const auto& column : dbg.Columns) {
    column->Width = canvas.TextWidth(column->Title.Caption + u"A");
    totalWidth += column->Width;
    if (TField* field = column->Field()) totalSize += field->Size;
  }
  totalWidth += GridDecorationWidth(dbg);
  const int64_t extra = dbg.ClientWidth() - totalWidth;
  const int sample = canvas.TextWidth(u"AAAAAA");
  if (totalSize != 0) {
    for (const auto& column : dbg.Columns) {
      TField* field = column->Field();
      const int64_t size = field ? field->Size : 0;
      column->Width += int(extra * size / totalSize);
    }
  } else if (count > 0) {
    for (const auto& column : dbg.Columns) column->Width = (dbg.Width - sample) / count;
  }
  dbg.Width += sample;
  dbg.Left = (formulario.Width - dbg.Width) / 2 - canvas.TextWidth(u"AA") / 2;
  if (DenseWindowsScreen()) dbg.Font.Size = kDenseFontSize;
}

void TUtil::FormataEscalaWindows(TForm& Form) {
  if (!DenseWindowsScreen()) return;
  if (Form.Name == u"FrmPrincipal")
    Form.Scaled = false;
  else
    Form.ScaleBy(75, 100);
  Form.Font.Size = kDenseFontSize;
}

void TUtil::WorkAreaModifc(TForm& nForm) {
  if (nForm.WindowState != TWindowState::wsMaximized) return;
  const TScreen& screen = Screen();
  nForm.Left = screen.WorkAreaLeft - kWorkAreaOverlap;
  nForm.Top = screen.WorkAreaTop - kWorkAreaOverlap;
  nForm.Width = screen.WorkAreaWidth + kWorkAreaOverlap;
  nForm.Height = screen.WorkAreaHeight + kWorkAreaOverlap;
}
