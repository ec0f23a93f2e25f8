// GridToExcelFile: the grid's titles and records written through the spreadsheet server into
// a real .xlsx, read back with openpyxl.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Fixtures.h"
#include "HostShell.h"
#include "core/FormatSettings.h"
#include "core/Text.h"
#include "data/ExcelAutomation.h"
#include "util/UUtils.h"

namespace {

namespace fs = std::filesystem;

int gStarted = 0;
std::unique_ptr<TExcelApplication> CountingServer() {
  ++gStarted;
  return std::make_unique<TExcelApplication>();
}

class GridExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FormatSettings() = TFormatSettings::Brazil();
    Folder =
        fs::temp_directory_path() /
        ("quillon_gridexport_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    gStarted = 0;
  }
  void TearDown() override { fs::remove_all(Folder); }

  String File(const char* name) { return FromUtf8((Folder / name).string()); }

  // The workbook's cells as read_xlsx.py prints them.
  // With `texts`, every XML part is parsed first and each value prints in Python's ascii() form.
  static std::string ReadBack(const String& file, bool texts = false) {
    const std::string command = std::string("'") + QUILLON_PYTHON + "' '" + QUILLON_XLSX_READER +
                                "' " + (texts ? "--texts " : "") +
                                testing_support::ShellQuote(testing_support::HostPath(file)) +
                                " 2>&1";
    std::string output;
    testing_support::RunHostCapture(command, output);
    return output;
  }

  // Files left in the folder (a failed save leaves none, not even a temporary one).
  std::vector<std::string> FilesLeft() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path Folder;
  ScopedAutomationServer Server{u"Excel.Application", &CountingServer};
};

TEST_F(GridExportTest, WritesTitlesAndRecordsWithTheGridsColours) {
  TZConnection connection;
  CreateCustomerTable(connection);
  TZQuery query;
  query.Connection = &connection;
  query.SQL.Add(u"SELECT ID, NOME, DATA_NASC FROM CLIENTE ORDER BY ID");
  query.Open();
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, query, {u"NOME", u"DATA_NASC"});
  grid.Columns[0].Title.Caption = u"Nome";
  grid.Columns[0].Title.Color = 0x123456;  // colour words: blue 12, green 34, red 56
  grid.Columns[0].Title.Font.Color = clRed;
  grid.Columns[0].Color = clYellow;
  grid.Columns[0].Font.Color = clNavy;
  grid.Columns[1].Title.Caption = u"Nascimento";  // system colours, as the grid starts
  grid.FixedColor = 0x00A0B0;
  query.Next();  // on Ana, the second record

  const String file = File("clientes.xlsx");
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));
  EXPECT_EQ(query.FieldByName(u"NOME").AsString(), u"Ana");
  EXPECT_EQ(gStarted, 1);
  EXPECT_EQ(ReadBack(file),
            "A1\tstr:Nome\tbold\tFF0000\t563412\t-,-,-,-\n"
            "B1\tstr:Nascimento\tbold\t000000\tF0F0F0\t-,-,-,-\n"
            "A2\tstr:Carla\tplain\t000080\tFFFF00\tB0A000,B0A000,B0A000,B0A000\n"
            "B2\tdatetime:1990-05-01 "
            "00:00:00[dd/mm/yyyy]\tplain\t000000\tFFFFFF\tB0A000,B0A000,B0A000,B0A000\n"
            "A3\tstr:Ana\tplain\t000080\tFFFF00\tB0A000,B0A000,B0A000,B0A000\n"
            "B3\tdatetime:1985-01-20 "
            "00:00:00[dd/mm/yyyy]\tplain\t000000\tFFFFFF\tB0A000,B0A000,B0A000,B0A000\n"
            "A4\tstr:Bruno\tplain\t000080\tFFFF00\tB0A000,B0A000,B0A000,B0A000\n"
            "B4\tdatetime:2000-12-31 "
            "00:00:00[dd/mm/yyyy]\tplain\t000000\tFFFFFF\tB0A000,B0A000,B0A000,B0A000\n");
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{"clientes.xlsx"});
}

// Each value goes in as the spreadsheet would take it typed: numbers and dates of numeric and
// date fields as such, with the process's date formats; every text stays a text, also one that
// would start a formula, and one past the cell limit is cut to it.
TEST_F(GridExportTest, ValuesKeepTheirKinds) {
  TClientDataSet items;
  items.AddFieldDef(u"TEXTO", TFieldType::ftString, 60);
  items.AddFieldDef(u"QTD", TFieldType::ftInteger);
  items.AddFieldDef(u"VALOR", TFieldType::ftFloat);
  items.AddFieldDef(u"DATA", TFieldType::ftDate);
  items.AddFieldDef(u"MOMENTO", TFieldType::ftDateTime);
  items.CreateDataSet();
  const String longText = u"Início " + String(40000, u'x');
  items.AppendRecord({u"=1+1", u"007", u"1234,56", u"01/05/1990", u"31/12/2000 23:59:58"});
  items.AppendRecord({u"+55 11 9999", u"-5", u"-0,5", std::nullopt, u"01/05/1990 00:00:00"});
  items.AppendRecord({u"-x", u"abc", u"1.234,56", u"31/02/2020", u"ontem"});
  items.AppendRecord({u"@SOMA(A1)", std::nullopt, u"2,5E3", u"29/02/2024", u"29/02/2024 07:05:00"});
  items.AppendRecord({longText, u"0", u"0", u"01/01/1900", u"01/01/1900 00:00:01"});
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, items, {u"TEXTO", u"QTD", u"VALOR", u"DATA", u"MOMENTO"});
  grid.Columns[0].Title.Caption = u"=1+1";
  const String file = File("itens.xlsx");
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));

  // Only the value of each cell, with its kind and number format.
  std::string values;
  std::istringstream lines(ReadBack(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("A1\t", 0) == 0 || line[1] != '1')
      values += line.substr(0, line.find('\t', line.find('\t') + 1)) + "\n";
  }
  EXPECT_EQ(values,
            "A1\tstr:=1+1\n"
            "A2\tstr:=1+1\n"
            "B2\tint:7\n"
            "C2\tfloat:1234.56\n"
            "D2\tdatetime:1990-05-01 00:00:00[dd/mm/yyyy]\n"
            "E2\tdatetime:2000-12-31 23:59:58[dd/mm/yyyy hh:mm:ss]\n"
            "A3\tstr:+55 11 9999\n"
            "B3\tint:-5\n"
            "C3\tfloat:-0.5\n"
            "D3\tNoneType:None\n"
            "E3\tdatetime:1990-05-01 00:00:00[dd/mm/yyyy]\n"
            "A4\tstr:-x\n"
            "B4\tstr:abc\n"
            "C4\tstr:1.234,56\n"
            "D4\tstr:31/02/2020\n"
            "E4\tstr:ontem\n"
            "A5\tstr:@SOMA(A1)\n"
            "B5\tNoneType:None\n"
            "C5\tint:2500\n"
            "D5\tdatetime:2024-02-29 00:00:00[dd/mm/yyyy]\n"
            "E5\tdatetime:2024-02-29 07:05:00[dd/mm/yyyy hh:mm:ss]\n"
            "A6\tstr:Início xxxxxxxxxxxxx...(32767)\n"
            "B6\tint:0\n"
            "C6\tint:0\n"
            "D6\tdatetime:1900-01-01 00:00:00[dd/mm/yyyy]\n"
            "E6\tdatetime:1900-01-01 00:00:01[dd/mm/yyyy hh:mm:ss]\n");

  // Other settings, other formats.
  FormatSettings().ShortDateFormat = u"yyyy-mm-dd";
  FormatSettings().DateSeparator = u'-';
  FormatSettings().LongTimeFormat = u"hh'h'nn";
  TClientDataSet dates;
  dates.AddFieldDef(u"MOMENTO", TFieldType::ftDateTime);
  dates.CreateDataSet();
  dates.AppendRecord({u"2026-12-15 10:30:00"});
  TDataSource dateSource;
  TDBGrid dateGrid;
  BindGrid(dateGrid, dateSource, dates, {u"MOMENTO"});
  ASSERT_TRUE(TUtil::GridToExcelFile(dateGrid, file));
  const std::string read = ReadBack(file);
  EXPECT_NE(read.find("A2\tdatetime:2026-12-15 10:30:00[yyyy-mm-dd hh\"h\"mm]\t"),
            std::string::npos)
      << read;
}

// Texts that XML cannot carry as they are (controls, U+FFFE, U+FFFF, a surrogate without its
// partner) and texts that look like the spreadsheet's own "_xHHHH_" escape, in a title and in
// records: the file stays well-formed and every text reads back as typed.
TEST_F(GridExportTest, EveryTextReadsBackAsTyped) {
  struct Case {
    String text;
    const char* read;  // Python's ascii() of the value read back
  } cases[] = {
      {u"a\uFFFEb", "'a\\ufffeb'"},
      {u"\uFFFF", "'\\uffff'"},
      {String(u"n\0l", 3), "'n\\x00l'"},
      {u"\x01\x08\x0B\x0C\x1F|\t\n", "'\\x01\\x08\\x0b\\x0c\\x1f|\\t\\n'"},
      {u"r\rn", "'r\\rn'"},
      {String(u"x\xD800y", 3), "'x\\ud800y'"},
      {String(u"\xDC00", 1), "'\\udc00'"},
      {u"\U0001F600", "'\\U0001f600'"},
      {u"_x0041_", "'_x0041_'"},
      {u"__x005F_x0041__", "'__x005F_x0041__'"},
      {u"_x00e9_ _X0041_ _x41_ _xZZZZ_", "'_x00e9_ _X0041_ _x41_ _xZZZZ_'"},
  };
  TClientDataSet items;
  items.AddFieldDef(u"TEXTO", TFieldType::ftString, 60);
  items.CreateDataSet();
  for (const Case& c : cases) items.AppendRecord({c.text});
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, items, {u"TEXTO"});
  grid.Columns[0].Title.Caption = u"T\uFFFF _x0031_";
  const String file = File("textos.xlsx");
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));
  std::string expected = "A1\t'T\\uffff _x0031_'\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    expected += "A" + std::to_string(i + 2) + "\t" + cases[i].read + "\n";
  EXPECT_EQ(ReadBack(file, true), expected);
}

// A year written with one or two digits is taken in the century window; one written in full
// stands as written, and a date before the spreadsheet's first day (1900) stays a text.
TEST_F(GridExportTest, YearsAreReadAsWritten) {
  struct Case {
    const char16_t* date;
    const char* read;
  } cases[] = {
      {u"01/01/0001", "str:01/01/0001"},
      {u"31/12/0099", "str:31/12/0099"},
      {u"15/06/0999", "str:15/06/0999"},
      {u"31/12/1899", "str:31/12/1899"},
      {u"01/01/1900", "datetime:1900-01-01 00:00:00[dd/mm/yyyy]"},
      {u"01/01/01", "datetime:2001-01-01 00:00:00[dd/mm/yyyy]"},
      {u"31/12/99", "datetime:1999-12-31 00:00:00[dd/mm/yyyy]"},
      {u"5/3/7", "datetime:2007-03-05 00:00:00[dd/mm/yyyy]"},
  };
  TClientDataSet items;
  items.AddFieldDef(u"DATA", TFieldType::ftDate);
  items.CreateDataSet();
  for (const Case& c : cases) items.AppendRecord({c.date});
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, items, {u"DATA"});
  const String file = File("datas.xlsx");
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));
  std::string expected;
  std::istringstream lines(ReadBack(file));
  std::getline(lines, expected);  // the title
  for (const Case& c : cases) {
    std::string line;
    std::getline(lines, line);
    const size_t value = line.find('\t') + 1;
    EXPECT_EQ(line.substr(value, line.find('\t', value) - value), c.read) << ToUtf8(c.date);
  }
}

TEST_F(GridExportTest, EmptyDataSetGivesAWorkbookWithoutTitles) {
  TClientDataSet empty;
  empty.AddFieldDef(u"NOME", TFieldType::ftString, 60);
  empty.CreateDataSet();
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, empty, {u"NOME"});
  const String file = File("vazio.xlsx");
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));
  EXPECT_EQ(ReadBack(file), "empty\n");
}

TEST_F(GridExportTest, FailuresAnswerFalseAndLeaveNoFile) {
  TClientDataSet customers;
  FillCustomers(customers);
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, customers, {u"NOME"});

  // Without a data source, or with a closed data set, no spreadsheet application starts.
  TDBGrid unbound;
  EXPECT_FALSE(TUtil::GridToExcelFile(unbound, File("a.xlsx")));
  customers.Close();
  EXPECT_FALSE(TUtil::GridToExcelFile(grid, File("a.xlsx")));
  EXPECT_EQ(gStarted, 0);
  customers.Open();

  // A folder that does not exist, and a column without a field.
  EXPECT_FALSE(TUtil::GridToExcelFile(grid, File("nao/existe.xlsx")));
  TDBGrid withoutField;
  BindGrid(withoutField, source, customers, {u"NOME", u"NADA"});
  EXPECT_FALSE(TUtil::GridToExcelFile(withoutField, File("b.xlsx")));
  {
    // No spreadsheet application on this computer.
    ScopedAutomationServer none(u"Excel.Application", nullptr);
    EXPECT_FALSE(TUtil::GridToExcelFile(grid, File("c.xlsx")));
  }
  EXPECT_TRUE(FilesLeft().empty());
}

TEST_F(GridExportTest, SavingOverAFileReplacesItWhole) {
  TClientDataSet customers;
  FillCustomers(customers);
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, customers, {u"NOME"});
  const String file = File("clientes.xlsx");
  std::ofstream(Folder / "clientes.xlsx") << "an older file";
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));
  std::string start(4, '\0');
  std::ifstream(Folder / "clientes.xlsx", std::ios::binary).read(start.data(), 4);
  EXPECT_EQ(start, std::string("PK\x03\x04", 4));  // a ZIP container now

  // The save fails (the target is a folder): the folder stays and no temporary file remains.
  fs::create_directory(Folder / "pasta.xlsx");
  EXPECT_FALSE(TUtil::GridToExcelFile(grid, File("pasta.xlsx")));
  EXPECT_TRUE(fs::is_directory(Folder / "pasta.xlsx"));
  EXPECT_EQ(FilesLeft().size(), 2u);
}

}  // namespace
