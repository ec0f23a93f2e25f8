// GridToExcelFile: the grid's titles and records written through the spreadsheet server into
// a real .xlsx, read back with openpyxl.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
  static std::string ReadBack(const String& file) {
    const std::string command = std::string("'") + QUILLON_PYTHON + "' '" + QUILLON_XLSX_READER +
                                "' " + testing_support::ShellQuote(testing_support::HostPath(file)) + " 2>&1";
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
            "B2\tstr:01/05/1990\tplain\t000000\tFFFFFF\tB0A000,B0A000,B0A000,B0A000\n"
            "A3\tstr:Ana\tplain\t000080\tFFFF00\tB0A000,B0A000,B0A000,B0A000\n"
            "B3\tstr:20/01/1985\tplain\t000000\tFFFFFF\tB0A000,B0A000,B0A000,B0A000\n"
            "A4\tstr:Bruno\tplain\t000080\tFFFF00\tB0A000,B0A000,B0A000,B0A000\n"
            "B4\tstr:31/12/2000\tplain\t000000\tFFFFFF\tB0A000,B0A000,B0A000,B0A000\n");
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{"clientes.xlsx"});
}

TEST_F(GridExportTest, ValuesStayText) {
  TClientDataSet items;
  items.AddFieldDef(u"QTD", TFieldType::ftInteger);
  items.CreateDataSet();
  items.AppendRecord({u"007"});
  items.AppendRecord({std::nullopt});
  TDataSource source;
  TDBGrid grid;
  BindGrid(grid, source, items, {u"QTD"});
  grid.Columns[0].Title.Caption = u"=1+1";
  const String file = File("itens.xlsx");
  ASSERT_TRUE(TUtil::GridToExcelFile(grid, file));
  // Not read as a formula or a number; a null value leaves the cell empty.
  EXPECT_EQ(ReadBack(file),
            "A1\tstr:=1+1\tbold\t000000\tF0F0F0\t-,-,-,-\n"
            "A2\tstr:007\tplain\t000000\tFFFFFF\tF0F0F0,F0F0F0,F0F0F0,F0F0F0\n"
            "A3\tNoneType:None\tplain\t000000\tFFFFFF\tF0F0F0,F0F0F0,F0F0F0,F0F0F0\n");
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
