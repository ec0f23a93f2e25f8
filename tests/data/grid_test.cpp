// The grid and window helpers of TUtil on real data sets: a client data set and an SQLite
// query behind a grid.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ui/scripted/ScriptedUI.h"
#include "util/UUtils.h"

namespace {

// gtest builds a new fixture for each test, so sorts, index definitions and title fonts set by one
// test never reach the next. The grid is destroyed before the source and the source before the
// data set, the reverse of their declaration.
class ClientGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillCustomers(Customers);
    BindGrid(Grid, Source, Customers, {u"ID", u"NOME", u"DATA_NASC", u"CIDADE"});
  }
  // Looks a column up by its field name and throws when there is none, so a misspelt name fails
  // the test at once. The reference points at the grid's own column, so changes made through it
  // are seen by the grid.
  TColumn& Column(const char16_t* name) {
    for (const auto& column : Grid.Columns)
      if (column->FieldName == name) return *column;
    throw std::logic_error("no such column");
  }
  // Gives one style per column in grid order; comparing the whole vector also catches a title that
  // stayed bold on a column that was not clicked.
  std::vector<TFontStyles> TitleStyles() {
    std::vector<TFontStyles> styles;
    for (const auto& column : Grid.Columns) styles.push_back(column->Title.Font.Style);
    return styles;
  }
  TClientDataSet Customers;
  TDataSource Source;
  TDBGrid Grid;
};

TEST_F(ClientGridTest, AlternarTituloGridTogglesAscendingAndDescending) {
  Customers.SetIndexFieldNames(u"ID");  // sorted by field names: no index name yet
  // A bold title on a column that is not clicked: the click must clear it, which is why the fourth
  // style is expected to be 0 afterwards.
  Column(u"CIDADE").Title.Font.Style = fsBold;
  struct {
    const char16_t* Index;
    std::vector<String> Names;
  } clicks[] = {
      {u"NOME_ASC", {u"Ana", u"Bruno", u"Carla"}},
      {u"NOME_DESC", {u"Carla", u"Bruno", u"Ana"}},
      {u"NOME_ASC", {u"Ana", u"Bruno", u"Carla"}},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE(ToUtf8(click.Index));
    // Starts away from the first record, so that RecNo 1 below shows an effect of the click and
    // not a cursor that never moved.
    Customers.Last();
    TUtil::AlternarTituloGrid(Grid, Column(u"NOME"), clBlue);
    EXPECT_EQ(Customers.IndexName(), click.Index);
    EXPECT_EQ(Customers.RecNo(), 1);  // the first record is current
    EXPECT_EQ(Customers.FieldByName(u"NOME").AsString(), click.Names[0]);
    EXPECT_EQ(Names(Customers), click.Names);
    EXPECT_EQ(TitleStyles(), (std::vector<TFontStyles>{0, fsBold, 0, 0}));
  }
  // Three clicks leave two definitions because the third click finds NOME_ASC again instead of
  // adding another one.
  ASSERT_EQ(Customers.IndexDefs.Count(), 2);  // each index made once
  EXPECT_EQ(Customers.IndexDefs[0].Name, u"NOME_ASC");
  EXPECT_EQ(Customers.IndexDefs[0].Options, 0u);
  EXPECT_EQ(Customers.IndexDefs[1].Name, u"NOME_DESC");
  EXPECT_EQ(Customers.IndexDefs[1].Options, uint32_t(ixDescending));

  // Another column starts again ascending, and takes the bold title.
  TUtil::AlternarTituloGrid(Grid, Column(u"DATA_NASC"), clBlue);
  EXPECT_EQ(Customers.IndexName(), u"DATA_NASC_ASC");
  // Birth-date order differs from both name orders, so a NOME index still in force would be
  // noticed here.
  EXPECT_EQ(Names(Customers), (std::vector<String>{u"Ana", u"Carla", u"Bruno"}));
  EXPECT_EQ(TitleStyles(), (std::vector<TFontStyles>{0, 0, fsBold, 0}));
}

TEST_F(ClientGridTest, AlternarTituloGridNeedsAClientDataSet) {
  TZConnection connection;
  CreateCustomerTable(connection);
  TZQuery query;
  query.Connection = &connection;
  query.SQL.Add(u"SELECT NOME FROM CLIENTE");
  query.Open();
  // The query is open and holds the clicked field, so neither a closed set nor a missing column
  // can explain the exception: it comes from the kind of data set behind the source.
  Source.DataSet = &query;
  EXPECT_THROW(TUtil::AlternarTituloGrid(Grid, Column(u"NOME"), clBlue), EDatabaseError);
}

TEST_F(ClientGridTest, OrdenarTituloGridSortsAscendingOnEveryClick) {
  // A definition from before the click. The count of 1 and the name NOME checked below show that
  // the click replaces the existing definitions, and that a second click does not pile up more.
  Customers.IndexDefs.Add(u"OUTRO", u"CIDADE", 0);
  for (int click = 0; click < 2; ++click) {
    TUtil::OrdenarTituloGrid(Grid, Column(u"NOME"), clBlue);
    // This sort goes through the field names and leaves the index name empty, unlike
    // AlternarTituloGrid, which selects a named index. With no direction kept, the second click
    // gives the same ascending order.
    EXPECT_EQ(Customers.IndexFieldNames(), u"NOME");
    EXPECT_EQ(Customers.IndexName(), u"");
    ASSERT_EQ(Customers.IndexDefs.Count(), 1);
    EXPECT_EQ(Customers.IndexDefs[0].Name, u"NOME");
    EXPECT_EQ(Names(Customers), (std::vector<String>{u"Ana", u"Bruno", u"Carla"}));
  }
}

TEST(OrdenarTituloGrid, CalculatedColumnOrClosedDataSetDoNothing) {
  TClientDataSet customers;
  customers.AddFieldDef(u"NOME", TFieldType::ftString, 60);
  customers.AddCalculatedField(u"INICIAL", TFieldType::ftString, 1);
  customers.CreateDataSet();
  // The records go in against alphabetical order, so a sort that ran by mistake would change the
  // order of the names.
  customers.AppendRecord({u"Carla"});
  customers.AppendRecord({u"Ana"});
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, customers, {u"NOME", u"INICIAL"});
  customers.SetIndexFieldNames(u"");
  // Must survive both calls: if the definitions were cleared before the column or the data set is
  // checked, the count would fall to 0.
  customers.IndexDefs.Add(u"X", u"NOME", 0);

  TUtil::OrdenarTituloGrid(grid, grid.Columns[1], clBlue);
  EXPECT_EQ(customers.IndexFieldNames(), u"");
  EXPECT_EQ(customers.IndexDefs.Count(), 1);
  EXPECT_EQ(Names(customers), (std::vector<String>{u"Carla", u"Ana"}));

  customers.Close();
  // Column 0 is the sortable NOME, so here the closed data set is the sole reason for nothing to
  // happen.
  TUtil::OrdenarTituloGrid(grid, grid.Columns[0], clBlue);
  EXPECT_EQ(customers.IndexFieldNames(), u"");
  EXPECT_EQ(customers.IndexDefs.Count(), 1);
}

// Fixture for sorting by rewriting SQL text. The query is declared after its connection and so is
// destroyed before it. Tests that select other fields than the three bound here build a grid of
// their own instead of using Click.
class QueryGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateCustomerTable(Connection);
    Query.Connection = &Connection;
    // Bound before the query has any SQL: the columns are tied to field names, and each test opens
    // its own statement afterwards through OpenWith.
    BindGrid(Grid, Source, Query, {u"ID", u"NOME", u"DATA_NASC"});
  }
  // Replaces the whole statement and reopens. The text reads back with a line end added, which is
  // why expected texts end in \r\n even where the statement given here does not.
  void OpenWith(const char16_t* sql) {
    Query.Close();
    Query.SQL.SetText(sql);
    Query.Open();
  }
  // Column numbers follow the binding in SetUp: 0 is ID, 1 is NOME, 2 is DATA_NASC.
  void Click(int column) { TUtil::OrdenarTituloGrid(Grid, Grid.Columns[column], clBlue); }

  // Receives the dialogs the code under test shows, so tests can count and read them. It must be
  // declared before InstalledUI, which is initialised from it, and both come before the connection
  // and query so that they outlive them.
  ui::TScriptedUI UI;
  ui::ScopedUI InstalledUI{UI};
  TZConnection Connection;
  TZQuery Query;
  TDataSource Source;
  TDBGrid Grid;
};

TEST_F(QueryGridTest, OrderByClauseIsRewrittenAndToggled) {
  // The clause already names NOME but gives no direction, so the first click writes ASC rather
  // than turning to DESC. The line break before WHERE has to come through each rewrite unchanged.
  OpenWith(u"SELECT ID, NOME, DATA_NASC FROM CLIENTE\r\nWHERE ID > 0 ORDER BY NOME");
  struct {
    const char16_t* Sql;
    std::vector<String> Names;
  } clicks[] = {
      {u"SELECT ID, NOME, DATA_NASC FROM CLIENTE\r\nWHERE ID > 0 ORDER BY  NOME ASC\r\n",
       {u"Ana", u"Bruno", u"Carla"}},
      {u"SELECT ID, NOME, DATA_NASC FROM CLIENTE\r\nWHERE ID > 0 ORDER BY  NOME DESC\r\n",
       {u"Carla", u"Bruno", u"Ana"}},
      {u"SELECT ID, NOME, DATA_NASC FROM CLIENTE\r\nWHERE ID > 0 ORDER BY  NOME ASC\r\n",
       {u"Ana", u"Bruno", u"Carla"}},
  };
  for (const auto& click : clicks) {
    Click(1);
    // The comparison is exact, including the two spaces the rewrite leaves after ORDER BY.
    EXPECT_EQ(Query.SQL.Text(), click.Sql);
    EXPECT_TRUE(Query.Active());
    EXPECT_EQ(Names(Query), click.Names);
  }
}

TEST_F(QueryGridTest, FieldNameContainingAscSortsDescendingAfterTheFirstClick) {
  OpenWith(u"select ID, NOME, DATA_NASC from CLIENTE order by ID");
  // DATA_NASC itself holds the letters ASC. The clause on ID lacks them, so the first click gives
  // ASC; from then on they are present whatever the direction, and the second and third clicks
  // both give DESC, where NOME would alternate.
  const char16_t* expected[] = {u"DATA_NASC ASC", u"DATA_NASC DESC", u"DATA_NASC DESC"};
  const std::vector<String> names[] = {
      {u"Ana", u"Carla", u"Bruno"}, {u"Bruno", u"Carla", u"Ana"}, {u"Bruno", u"Carla", u"Ana"}};
  for (int click = 0; click < 3; ++click) {
    Click(2);
    // The lower-case keywords of the statement stay as typed; what follows them is what changes.
    EXPECT_EQ(Query.SQL.Text(), String(u"select ID, NOME, DATA_NASC from CLIENTE order by  ") +
                                    expected[click] + u"\r\n");
    EXPECT_EQ(Names(Query), names[click]);
  }
}

TEST_F(QueryGridTest, ClosedQueryOrTextWithoutOrderByIsLeftAlone) {
  OpenWith(u"SELECT ID, NOME, DATA_NASC FROM CLIENTE ORDER BY ID");
  // Closing keeps the text, so the check below shows that a click on a closed query neither
  // rewrites the statement nor opens it.
  Query.Close();
  Click(1);
  EXPECT_EQ(Query.SQL.Text(), u"SELECT ID, NOME, DATA_NASC FROM CLIENTE ORDER BY ID\r\n");
  EXPECT_FALSE(Query.Active());

  // Opens the query again with no clause to rewrite: a click does not append one, and the query
  // stays open.
  OpenWith(u"SELECT ID, NOME, DATA_NASC FROM CLIENTE");
  Click(1);
  EXPECT_EQ(Query.SQL.Text(), u"SELECT ID, NOME, DATA_NASC FROM CLIENTE\r\n");
  EXPECT_TRUE(Query.Active());
}

// Column names come from the statement's aliases and may hold anything: the rewritten
// clause must still name that one column and do nothing else.
TEST_F(QueryGridTest, ColumnNamesCannotChangeWhatTheStatementDoes) {
  // A name with spaces, a keyword, one with a quote that could end a quoted name early, and one
  // that could close a parenthesis and add a second SELECT.
  const char16_t* aliases[] = {u"Nome do cliente", u"order", u"x\"; DROP TABLE CLIENTE; --",
                               u"NOME) UNION SELECT sql FROM sqlite_master --"};
  for (const char16_t* alias : aliases) {
    SCOPED_TRACE(ToUtf8(alias));
    // The alias must be quoted here too, or the starting statement would not parse and the click
    // would never be tested.
    const String quoted = SqlIdentifier(alias);
    // The alias is a copy of NOME, so sorting by it puts the names in alphabetical order. The
    // starting order by descending ID is Bruno, Ana, Carla, so the expected order can come only
    // from a working click.
    OpenWith((u"SELECT NOME, NOME AS " + quoted + u" FROM CLIENTE ORDER BY ID DESC").c_str());
    TDBGrid grid;
    TDataSource source;
    // Binds to the name the open query reports for its second field, which is the name the click
    // has to turn back into SQL.
    BindGrid(grid, source, Query, {Query.Fields(1).FieldName});
    TUtil::OrdenarTituloGrid(grid, grid.Columns[0], clBlue);
    EXPECT_TRUE(Query.Active());
    // A UNION that took effect would change the number of rows.
    EXPECT_EQ(Query.RecordCount(), 3);
    EXPECT_EQ(Names(Query), (std::vector<String>{u"Ana", u"Bruno", u"Carla"}));
  }
  // The table must still be there with its three rows after all the aliases, which shows that no
  // DROP TABLE was run.
  Query.Close();
  Query.SQL.SetText(u"SELECT COUNT(*) FROM CLIENTE");
  Query.Open();
  EXPECT_EQ(Query.Fields(0).AsString(), u"3");
}

// Every row of the open query, its values separated by "|".
std::vector<String> Rows(TZQuery& query) {
  std::vector<String> rows;
  // Walks the query from its first record and leaves the cursor past the last one, so checks on
  // the current record belong before a call.
  for (query.First(); !query.Eof(); query.Next()) {
    String row;
    // The separator goes before each field but the first: an ID of 1 and the name Carla give
    // "1|Carla". Values are compared as text, so two statements match even if their column names
    // differ.
    for (int f = 0; f < query.FieldCount(); ++f)
      row += (f ? u"|" : u"") + query.Fields(f).AsString();
    rows.push_back(row);
  }
  return rows;
}

TEST_F(QueryGridTest, AFailedSortShowsTheErrorAndLeavesTheQueryClosedWhenNothingRuns) {
  OpenWith(u"SELECT ID, NOME, DATA_NASC FROM CLIENTE ORDER BY ID");
  // With the table gone neither the rewritten statement nor the old one can run, so there is
  // nothing to go back to and the query ends closed. The user still gets a single dialog.
  Connection.ExecuteDirect(u"DROP TABLE CLIENTE");
  EXPECT_NO_THROW(Click(1));
  EXPECT_FALSE(Query.Active());
  ASSERT_EQ(UI.Dialogs.size(), 1u);
  EXPECT_EQ(UI.Dialogs[0].Request.Text, u"Erro: no such table: CLIENTE");
}

// A rewrite the database refuses (here a value that overflows once every row is sorted, where
// the old order stopped before it) leaves the grid showing the rows it showed, on the same
// record, and tells the user why.
TEST_F(QueryGridTest, ARefusedRewriteKeepsTheGridAndShowsTheError) {
  // The smallest 64-bit integer has no positive counterpart, so abs fails on the row with ID 3.
  // Ordered by ID, LIMIT 2 stops after IDs 1 and 2 and never computes it; ordered by NOME, all
  // three values are needed first. The text ends in \r\n so that it can be compared directly with
  // what the query returns.
  const char16_t* sql =
      u"SELECT ID, CASE WHEN ID = 3 THEN abs(-9223372036854775807 - 1) ELSE NOME END AS NOME "
      u"FROM CLIENTE ORDER BY ID LIMIT 2\r\n";
  OpenWith(sql);
  // Moves to the second record, because a query merely reopened would stand on the first and RecNo
  // could not tell the difference.
  Query.Next();
  Click(1);
  EXPECT_EQ(Query.SQL.Text(), sql);
  ASSERT_TRUE(Query.Active());
  EXPECT_EQ(Query.RecNo(), 2);
  EXPECT_EQ(Names(Query), (std::vector<String>{u"Carla", u"Ana"}));
  ASSERT_EQ(UI.Dialogs.size(), 1u);
  EXPECT_EQ(UI.Dialogs[0].Request.Kind, ui::TMsgDlgType::mtError);
  EXPECT_EQ(UI.Dialogs[0].Request.Caption, u"Sistema informa:");
  EXPECT_EQ(UI.Dialogs[0].Request.Text, u"Erro: integer overflow");
}

// Joined tables share column names: a name is kept only where SQLite reads it as the clicked
// column; where it is ambiguous, or (through USING) reads as another table's column, the
// column's position takes its place. Each case ends with the rows of the statement meant.
TEST_F(QueryGridTest, SortsOnJoinsOrderByTheColumnMeant) {
  // ID, NOME and CIDADE all exist in CLIENTE as well, which is what makes the bare names ambiguous
  // in the joins below.
  Connection.ExecuteDirect(
      u"CREATE TABLE EMPRESA (ID INTEGER PRIMARY KEY, NOME VARCHAR(60), CIDADE VARCHAR(40));"
      u"INSERT INTO EMPRESA VALUES (1, 'Zeta', 'Natal');"
      u"INSERT INTO EMPRESA VALUES (2, 'Alfa', 'Recife');"
      u"INSERT INTO EMPRESA VALUES (4, 'Beta', 'Salvador');");
  // Ends right after ORDER BY, so the starting statement and the intended one differ in nothing
  // but the sort key added to it.
  const char16_t* onJoin =
      u"SELECT C.ID, C.NOME, E.NOME AS EMPRESA FROM CLIENTE C JOIN EMPRESA E "
      u"ON E.CIDADE = C.CIDADE ORDER BY ";
  struct Case {
    const char* name;
    String sql;
    // Counted from 0, while positions in SQL count from 1: column 0 becomes "ORDER BY  1 ASC".
    int column;
    const char16_t* order;  // how the rewritten text ends
    // The same statement with the sort key qualified by its table, so that it cannot be misread.
    String intended;
  } cases[] = {
      {"ON join, ID in both tables", String(onJoin) + u"EMPRESA DESC", 0, u"ORDER BY  1 ASC",
       String(onJoin) + u"C.ID"},
      {"ON join, NOME in both tables", String(onJoin) + u"C.ID", 1, u"ORDER BY  2 ASC",
       String(onJoin) + u"C.NOME"},
      {"ON join, an alias is a name of its own", String(onJoin) + u"C.ID DESC", 2,
       u"ORDER BY  EMPRESA ASC", String(onJoin) + u"E.NOME"},
      {"USING join, NOME in both tables",
       u"SELECT C.NOME, E.NOME AS EMPRESA, CIDADE FROM CLIENTE C JOIN EMPRESA E USING (CIDADE) "
       u"ORDER BY EMPRESA",
       0, u"ORDER BY  1 ASC",
       u"SELECT C.NOME, E.NOME, CIDADE FROM CLIENTE C JOIN EMPRESA E USING (CIDADE) "
       u"ORDER BY C.NOME"},
      {"LEFT JOIN USING, the right table's column",
       u"SELECT C.NOME, E.CIDADE FROM CLIENTE C LEFT JOIN EMPRESA E USING (CIDADE) "
       u"ORDER BY C.NOME DESC",
       1, u"ORDER BY  2 ASC",
       u"SELECT C.NOME, E.CIDADE FROM CLIENTE C LEFT JOIN EMPRESA E USING (CIDADE) "
       u"ORDER BY E.CIDADE"},
      {"LEFT JOIN USING, the left table's column",
       u"SELECT C.NOME, C.CIDADE FROM CLIENTE C LEFT JOIN EMPRESA E USING (CIDADE) "
       u"ORDER BY C.NOME DESC",
       1, u"ORDER BY  CIDADE ASC",
       u"SELECT C.NOME, C.CIDADE FROM CLIENTE C LEFT JOIN EMPRESA E USING (CIDADE) "
       u"ORDER BY C.CIDADE"},
  };
  // The two LEFT JOIN cases are a pair. A bare CIDADE reads as the left table's column, so the
  // name serves for C.CIDADE, while E.CIDADE, which is null where no company matches, needs its
  // position 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWith(c.sql.c_str());
    TDBGrid grid;
    TDataSource source;
    std::vector<String> names;
    for (int f = 0; f < Query.FieldCount(); ++f) names.push_back(Query.Fields(f).FieldName);
    // Binding all fields in query order makes grid column i the same as field i, which the column
    // numbers in the cases rely on.
    BindGrid(grid, source, Query, names);
    TUtil::OrdenarTituloGrid(grid, grid.Columns[c.column], clBlue);
    ASSERT_TRUE(Query.Active()) << ToUtf8(Query.SQL.Text());
    // Everything before the clause must be untouched. Searching for the first ORDER BY is enough
    // because each statement in this table has exactly one.
    EXPECT_EQ(Query.SQL.Text(), c.sql.substr(0, c.sql.find(u"ORDER BY")) + c.order + u"\r\n");
    TZQuery intended;
    intended.Connection = &Connection;
    intended.SQL.SetText(c.intended);
    intended.Open();
    EXPECT_EQ(Rows(Query), Rows(intended)) << ToUtf8(Query.SQL.Text());
  }
  // A refused rewrite would put the old statement back and leave the query open, so an open query
  // alone does not prove that the new clause ran; the absence of dialogs does.
  EXPECT_TRUE(UI.Dialogs.empty());
}

// The clause the click rewrites is the statement's own, whatever the text around it holds;
// each case ends with the rows SQLite gives for the statement the user meant.
TEST_F(QueryGridTest, OrderByRewriteKeepsTheStatementsMeaning) {
  // Unlike the join cases, these compare rows and not text, so the rewrite may use a name or a
  // position as long as the result is right.
  struct Case {
    const char* name;
    const char16_t* sql;
    int column;  // the clicked field
    // One click gives ascending order and two give descending; the second also has to find the
    // clause that the first one wrote.
    int clicks;
    // Often reaches the rows by another route, so it does not depend on the construct being
    // tested: LIMIT 2 OFFSET 1 by name skips Ana and leaves Bruno and Carla, which WHERE NOME <>
    // 'Ana' gives as well.
    const char16_t* intended;
  } cases[] = {
      {"ORDER BY in a block comment before WHERE",
       u"SELECT ID, NOME FROM CLIENTE /* order by NOME */ WHERE CIDADE <> 'Natal' ORDER BY ID", 1,
       1, u"SELECT ID, NOME FROM CLIENTE WHERE CIDADE <> 'Natal' ORDER BY NOME ASC"},
      {"ORDER BY in a line comment",
       u"SELECT ID, NOME FROM CLIENTE -- order by ID\nWHERE CIDADE <> 'Natal' ORDER BY ID", 1, 1,
       u"SELECT ID, NOME FROM CLIENTE WHERE CIDADE <> 'Natal' ORDER BY NOME ASC"},
      {"ORDER BY in a string literal",
       u"SELECT ID, NOME FROM CLIENTE WHERE CIDADE <> 'order by ''x''' AND ID <> 2 ORDER BY ID", 1,
       1, u"SELECT ID, NOME FROM CLIENTE WHERE ID <> 2 ORDER BY NOME ASC"},
      {"ORDER BY in a quoted name", u"SELECT ID, NOME AS \"order by\" FROM CLIENTE ORDER BY ID", 1,
       2, u"SELECT ID, NOME FROM CLIENTE ORDER BY NOME DESC"},
      {"ORDER BY in a subquery",
       u"SELECT ID, NOME FROM CLIENTE WHERE ID IN (SELECT ID FROM CLIENTE ORDER BY ID LIMIT 2) "
       u"ORDER BY ID DESC",
       1, 1, u"SELECT ID, NOME FROM CLIENTE WHERE ID IN (1, 2) ORDER BY NOME"},
      {"ORDER BY in a window",
       u"SELECT ID, NOME, row_number() OVER (ORDER BY NOME DESC) AS N FROM CLIENTE ORDER BY ID", 2,
       1,
       u"SELECT ID, NOME, CASE ID WHEN 1 THEN 1 WHEN 2 THEN 3 ELSE 2 END FROM CLIENTE "
       u"ORDER BY NOME DESC"},
      {"LIMIT and OFFSET", u"SELECT ID, NOME FROM CLIENTE ORDER BY ID LIMIT 2 OFFSET 1", 1, 1,
       u"SELECT ID, NOME FROM CLIENTE WHERE NOME <> 'Ana' ORDER BY NOME"},
      {"LIMIT, second click", u"select ID, NOME from CLIENTE order by ID\nlimit 2", 1, 2,
       u"SELECT ID, NOME FROM CLIENTE WHERE NOME <> 'Ana' ORDER BY NOME DESC"},
      {"statement end and a comment after it", u"SELECT ID, NOME FROM CLIENTE ORDER BY ID; -- fim",
       1, 1, u"SELECT ID, NOME FROM CLIENTE ORDER BY NOME"},
      {"expression column", u"SELECT ID, upper(NOME) FROM CLIENTE ORDER BY ID", 1, 1,
       u"SELECT ID, upper(NOME) FROM CLIENTE ORDER BY upper(NOME)"},
      {"expression column, second click", u"SELECT ID, NOME || '!' FROM CLIENTE ORDER BY ID", 1, 2,
       u"SELECT ID, NOME || '!' FROM CLIENTE ORDER BY NOME DESC"},
      {"aliased expression", u"SELECT ID, upper(NOME) AS GRANDE FROM CLIENTE ORDER BY ID", 1, 1,
       u"SELECT ID, upper(NOME) FROM CLIENTE ORDER BY 2"},
      {"duplicate column names",
       u"SELECT C.NOME, D.NOME FROM CLIENTE C JOIN CLIENTE D ON D.ID = 4 - C.ID ORDER BY C.ID", 1,
       1, u"SELECT C.NOME, D.NOME FROM CLIENTE C JOIN CLIENTE D ON D.ID = 4 - C.ID ORDER BY 2"},
      {"duplicate column names, first one",
       u"SELECT C.NOME, D.NOME FROM CLIENTE C JOIN CLIENTE D ON D.ID = 4 - C.ID ORDER BY D.ID", 0,
       2,
       u"SELECT C.NOME, D.NOME FROM CLIENTE C JOIN CLIENTE D ON D.ID = 4 - C.ID "
       u"ORDER BY C.NOME DESC"},
  };
  // In the window case the numbers run by descending name: Carla 1, Bruno 2, Ana 3. The intended
  // statement writes them out by ID (1 gives 1, 2 gives 3, 3 gives 2), so a rewrite of the inner
  // ORDER BY would show up as different numbers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWith(c.sql);
    TDBGrid grid;
    TDataSource source;
    std::vector<String> names;
    for (int f = 0; f < Query.FieldCount(); ++f) names.push_back(Query.Fields(f).FieldName);
    BindGrid(grid, source, Query, names);
    for (int click = 0; click < c.clicks; ++click)
      TUtil::OrdenarTituloGrid(grid, grid.Columns[c.column], clBlue);
    ASSERT_TRUE(Query.Active()) << ToUtf8(Query.SQL.Text());
    const std::vector<String> got = Rows(Query);

    TZQuery intended;
    intended.Connection = &Connection;
    intended.SQL.SetText(c.intended);
    intended.Open();
    EXPECT_EQ(got, Rows(intended)) << ToUtf8(Query.SQL.Text());
  }
}

TEST(AutoSizeDBGrid, TaggedColumnsShareTheFreeWidth) {
  TClientDataSet data;
  // A field's tag does two things: a nonzero one gives its column a share of the free width, and
  // its value is the least width the column may end with. C has no tag and keeps its 70 pixels in
  // all cases.
  data.AddFieldDef(u"A", TFieldType::ftString, 10).Tag = 20;
  data.AddFieldDef(u"B", TFieldType::ftString, 10).Tag = 200;
  data.AddFieldDef(u"C", TFieldType::ftString, 10);
  data.CreateDataSet();
  // Columns 50 + 60 + 70, column lines 3, indicator 11, margin 14: 208 pixels taken.
  struct {
    const char* Name;
    int Free;
    // With 100 free, each of two tagged columns gets 50: A becomes 50 + 50 = 100, and B would be
    // 110 but is raised to its tag of 200. With 101 the share is still 50 and the odd pixel is
    // left over.
    int TagA, TagB;
    std::vector<int> Widths;
  } cases[] = {
      {"no tagged field", 100, 0, 0, {50, 60, 70}},
      {"two share 100", 100, 20, 200, {100, 200, 70}},  // B: 60 + 50 is below its tag
      {"two share 101", 101, 20, 20, {100, 110, 70}},
      {"two share -101", -101, 20, 20, {20, 20, 70}},  // -50 each, then the tags
      {"two share -41", -41, 1, 1, {30, 40, 70}},      // truncated toward zero: -20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Replaces the tags given at creation, since the data set is shared by all cases while grid
    // and source are new in each.
    data.FieldByName(u"A").Tag = c.TagA;
    data.FieldByName(u"B").Tag = c.TagB;
    TDataSource source;
    TDBGrid grid;
    BindGrid(grid, source, data, {u"A", u"B", u"C"});
    grid.Columns[0].Width = 50;
    grid.Columns[1].Width = 60;
    grid.Columns[2].Width = 70;
    // For 100 free pixels the grid is 312 wide; less 4 for the border that is 308, and less the
    // 208 taken it is 100.
    grid.Width = 208 + c.Free + 4;  // a single border takes 2 pixels on each side
    TUtil::AutoSizeDBGrid(grid);
    EXPECT_EQ(
        (std::vector<int>{grid.Columns[0].Width, grid.Columns[1].Width, grid.Columns[2].Width}),
        c.Widths);
  }
}

TEST(AutoSizeDBGrid, EnhancedGridGetsGradientAndLosesItsBorder) {
  TClientDataSet data;
  data.AddFieldDef(u"A", TFieldType::ftString, 10).Tag = 1;
  data.CreateDataSet();
  TDataSource source;
  TJvDBGrid grid;
  BindGrid(grid, source, data, {u"A"});
  grid.Options = dgTitles;  // no column lines, no indicator
  grid.Columns[0].Width = 50;
  grid.Width = 164;
  TUtil::AutoSizeDBGrid(grid);
  EXPECT_EQ(grid.GradientStartColor, 15784647);
  EXPECT_EQ(grid.BorderStyle, TBorderStyle::bsNone);
  // The border has to go before the width is measured: with its 4 pixels still counted, the column
  // would end at 146.
  EXPECT_EQ(grid.Columns[0].Width, 150);  // 164 without a border, less 50 and 14
}

// Fixture with round sizes: a form of 1000 pixels to centre in and a grid of 400, which every call
// widens by six characters of 6 pixels, to 436.
class DimensionarGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillCustomers(Customers);
    Form.Width = 1000;
    Grid.Width = 400;
  }
  std::vector<int> Widths() {
    std::vector<int> widths;
    for (const auto& column : Grid.Columns) widths.push_back(column->Width);
    return widths;
  }
  TClientDataSet Customers;
  TDataSource Source;
  TDBGrid Grid;
  TForm Form;
};

// The grid's font (Tahoma 8 at 96 pixels per inch) measures 6 pixels per character.
TEST_F(DimensionarGridTest, ShareFollowsFieldLengths) {
  BindGrid(Grid, Source, Customers, {u"ID", u"NOME", u"CIDADE"});
  // Titles + "A": 18, 30, 42 = 90, + 3 column lines + 11 indicator = 104; client 396 leaves
  // 292, shared 0 : 60 : 40 of 100 (175.2 and 116.8 truncated).
  TUtil::DimensionarGrid(Grid, Form);
  // ID has no field length and so no share, and keeps its title width of 18. NOME gets 30 + 175 =
  // 205 and CIDADE 42 + 116 = 158.
  EXPECT_EQ(Widths(), (std::vector<int>{18, 205, 158}));
  EXPECT_EQ(Grid.Width, 436);                  // widened by "AAAAAA"
  EXPECT_EQ(Grid.Left, (1000 - 436) / 2 - 6);  // centred, less half of "AA"
  EXPECT_EQ(Grid.Font.Size, 8);

  // Too narrow: the shares are negative and truncated toward zero (-28.8 gives -28).
  Grid.Width = 60;
  // The inside width is now 56, which is 48 short of the 104 needed; 60 and 40 hundredths of -48
  // are -28.8 and -19.2. The widths start again from the titles, not from the 205 and 158 of the
  // first call.
  TUtil::DimensionarGrid(Grid, Form);
  EXPECT_EQ(Widths(), (std::vector<int>{18, 30 - 28, 42 - 19}));
  EXPECT_EQ(Grid.Left, (1000 - 96) / 2 - 6);
}

TEST_F(DimensionarGridTest, WithoutFieldLengthsAllColumnsGetTheSameWidth) {
  // None of these fields has a length, so there is no total to divide shares by and the width is
  // split evenly. ID appears twice just to make a third column.
  BindGrid(Grid, Source, Customers, {u"ID", u"DATA_NASC", u"ID"});
  TUtil::DimensionarGrid(Grid, Form);
  EXPECT_EQ(Widths(), (std::vector<int>{121, 121, 121}));  // (400 - 36) / 3
  EXPECT_EQ(Grid.Width, 436);
}

TEST_F(DimensionarGridTest, AGridWithoutColumnsIsOnlyWidenedAndCentred) {
  // With neither columns nor lengths there is nothing to divide by, and the call must still widen
  // and centre the grid.
  BindGrid(Grid, Source, Customers, {});
  TUtil::DimensionarGrid(Grid, Form);
  EXPECT_EQ(Grid.Width, 436);
  EXPECT_EQ(Grid.Left, (1000 - 436) / 2 - 6);
}

TEST_F(DimensionarGridTest, DenseScreenOnWindows10GetsTheSmallFont) {
  BindGrid(Grid, Source, Customers, {u"NOME"});
  struct {
    int PixelsPerInch;
    bool Windows10;
    int FontSize;
  } cases[] = {{120, true, 6}, {110, true, 8}, {120, false, 8}};
  for (const auto& c : cases) {
    ScopedScreen screen(c.PixelsPerInch, c.Windows10);
    // The first case leaves the shared grid at size 6, so the size is set back before each call.
    Grid.Font.Size = 8;
    TUtil::DimensionarGrid(Grid, Form);
    EXPECT_EQ(Grid.Font.Size, c.FontSize) << c.PixelsPerInch << " " << c.Windows10;
  }
}

TEST(FormataEscalaWindows, ShrinksFormsOnDenseWindows10Screens) {
  struct {
    const char* Case;
    int PixelsPerInch;
    bool Windows10;
    const char16_t* Name;
    bool Scaled;
    // Scaling is by three quarters: 800 by 600 becomes 600 by 450, the font goes from 8 to 6 and
    // the grid from 400 to 300. The main form keeps its sizes and gets just the small font, with
    // Scaled turned off.
    int Width, Height, FontSize, GridWidth;
  } cases[] = {
      {"96 ppi", 96, true, u"FrmCliente", true, 800, 600, 8, 400},
      {"110 ppi", 110, true, u"FrmCliente", true, 800, 600, 8, 400},
      {"not Windows 10", 120, false, u"FrmCliente", true, 800, 600, 8, 400},
      {"dialog", 120, true, u"FrmCliente", true, 600, 450, 6, 300},
      {"main form", 120, true, u"FrmPrincipal", false, 800, 600, 6, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    ScopedScreen screen(c.PixelsPerInch, c.Windows10);
    TForm form;
    // The last two cases differ in nothing but this name, so it is what makes the call treat the
    // form as the main one; it must be set before the call.
    form.Name = c.Name;
    form.Width = 800;
    form.Height = 600;
    TDBGrid grid;
    grid.Width = 400;
    // The grid has to be on the form, since the call is given the form alone and reaches the grid
    // through it.
    form.InsertControl(grid);
    TUtil::FormataEscalaWindows(form);
    EXPECT_EQ(form.Scaled, c.Scaled);
    EXPECT_EQ(form.Width, c.Width);
    EXPECT_EQ(form.Height, c.Height);
    EXPECT_EQ(form.Font.Size, c.FontSize);
    EXPECT_EQ(grid.Width, c.GridWidth);
  }
}

TEST(WorkAreaModifc, MaximisedFormCoversTheWorkArea) {
  // The screen is shared by the whole process, so it is copied here and put back at the end. The
  // EXPECT checks in between do not leave the test when they fail, so the restore is still
  // reached.
  const TScreen saved = Screen();
  Screen().WorkAreaLeft = 40;  // taskbar on the left
  Screen().WorkAreaTop = 0;
  Screen().WorkAreaWidth = 1326;
  Screen().WorkAreaHeight = 768;
  TForm form;
  form.Left = 10;
  form.Top = 20;
  form.Width = 300;
  form.Height = 200;
  // The window is not maximised yet, so the call must leave its position and size as they are.
  TUtil::WorkAreaModifc(form);
  EXPECT_EQ((std::vector<int>{form.Left, form.Top, form.Width, form.Height}),
            (std::vector<int>{10, 20, 300, 200}));
  form.WindowState = TWindowState::wsMaximized;
  TUtil::WorkAreaModifc(form);
  // The form starts 3 pixels outside the work area and is 3 pixels larger: 40 - 3 = 37, 0 - 3 =
  // -3, 1326 + 3 = 1329 and 768 + 3 = 771.
  EXPECT_EQ((std::vector<int>{form.Left, form.Top, form.Width, form.Height}),
            (std::vector<int>{37, -3, 1329, 771}));
  Screen() = saved;
}

}  // namespace
