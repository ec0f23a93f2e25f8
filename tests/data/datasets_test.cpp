// The data stand-ins the grid helpers stand on: cursor and bookmarks, the client data set's
// orders, and the query on SQLite (fields, values as text, what it refuses to run).
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "core/FormatSettings.h"

namespace {

TEST(DataSetCursor, EmptyAndLastRecordAndBookmarks) {
  TClientDataSet customers;
  customers.AddFieldDef(u"NOME", TFieldType::ftString, 60);
  customers.CreateDataSet();
  EXPECT_TRUE(customers.Eof());
  EXPECT_TRUE(customers.Bof());
  EXPECT_EQ(customers.FieldByName(u"NOME").AsString(), u"");
  EXPECT_FALSE(customers.GetBookmark().Valid());

  customers.AppendRecord({u"Carla"});
  customers.AppendRecord({u"Ana"});
  customers.Last();
  customers.Next();
  EXPECT_TRUE(customers.Eof());
  EXPECT_EQ(customers.FieldByName(u"NOME").AsString(), u"Ana");  // stays on the last record

  // A bookmark names the record, not its place: it survives a new order.
  const TBookmark ana = customers.GetBookmark();
  customers.SetIndexFieldNames(u"NOME");
  customers.First();
  customers.Next();
  ASSERT_EQ(customers.FieldByName(u"NOME").AsString(), u"Carla");
  customers.GotoBookmark(ana);
  EXPECT_EQ(customers.FieldByName(u"NOME").AsString(), u"Ana");
  EXPECT_EQ(customers.RecNo(), 1);
  EXPECT_THROW(customers.GotoBookmark(TBookmark{}), EDatabaseError);
}

TEST(ClientDataSet, OrdersByFieldTypeAndIndexOptions) {
  TClientDataSet items;
  items.AddFieldDef(u"QTD", TFieldType::ftInteger);
  items.AddFieldDef(u"PRECO", TFieldType::ftFloat);
  items.AddFieldDef(u"DATA", TFieldType::ftDate);
  items.AddFieldDef(u"NOME", TFieldType::ftString, 20);
  items.CreateDataSet();
  items.AppendRecord({u"10", u"2,5", u"01/02/2020", u"beta"});
  items.AppendRecord({u"9", u"10,25", u"15/01/2021", u"Alfa"});
  items.AppendRecord({u"100", std::nullopt, u"31/12/2019", u"alfa"});
  auto column = [&](const char16_t* field) {
    std::vector<String> values;
    for (items.First(); !items.Eof(); items.Next())
      values.push_back(items.FieldByName(field).AsString());
    return values;
  };
  items.IndexDefs.Add(u"QTD_DESC", u"QTD", ixDescending);
  items.IndexDefs.Add(u"NOME_CI", u"NOME;QTD", ixCaseInsensitive);
  struct {
    const char16_t* Index;
    const char16_t* Fields;
    const char16_t* Column;
    std::vector<String> Expected;
  } cases[] = {
      {nullptr, u"QTD", u"QTD", {u"9", u"10", u"100"}},        // numbers, not text
      {nullptr, u"PRECO", u"PRECO", {u"", u"2,5", u"10,25"}},  // null first
      {nullptr, u"DATA", u"DATA", {u"31/12/2019", u"01/02/2020", u"15/01/2021"}},  // by date
      {nullptr, u"NOME", u"NOME", {u"Alfa", u"alfa", u"beta"}},                    // case-sensitive
      {u"QTD_DESC", nullptr, u"QTD", {u"100", u"10", u"9"}},
      {u"NOME_CI", nullptr, u"QTD", {u"9", u"100", u"10"}},  // Alfa = alfa, then QTD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Index ? c.Index : c.Fields));
    if (c.Index)
      items.SetIndexName(c.Index);
    else
      items.SetIndexFieldNames(c.Fields);
    EXPECT_EQ(column(c.Column), c.Expected);
  }

  // Unknown index or field: an error, and the order stays.
  EXPECT_THROW(items.SetIndexName(u"NADA"), EDatabaseError);
  EXPECT_THROW(items.SetIndexFieldNames(u"NOME;NADA"), EDatabaseError);
  EXPECT_EQ(items.IndexName(), u"NOME_CI");
  EXPECT_EQ(column(u"QTD"), (std::vector<String>{u"9", u"100", u"10"}));
}

TEST(ClientDataSet, CalculatedFieldsAreFilledPerRecordAndReadOnlyOtherwise) {
  TClientDataSet customers;
  customers.AddFieldDef(u"NOME", TFieldType::ftString, 60);
  customers.AddCalculatedField(u"INICIAL", TFieldType::ftString, 1);
  customers.OnCalcFields = [](TDataSet& ds) {
    ds.FieldByName(u"INICIAL").SetAsString(ds.FieldByName(u"NOME").AsString().substr(0, 1));
  };
  customers.CreateDataSet();
  customers.AppendRecord({u"Carla"});
  customers.AppendRecord({u"Ana"});
  customers.First();
  EXPECT_EQ(customers.FieldByName(u"INICIAL").AsString(), u"C");
  customers.Next();
  EXPECT_EQ(customers.FieldByName(u"INICIAL").AsString(), u"A");
  EXPECT_THROW(customers.FieldByName(u"INICIAL").SetAsString(u"X"), EDatabaseError);
  EXPECT_THROW(customers.FieldByName(u"NOME").SetAsString(u"X"), EDatabaseError);
}

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateCustomerTable(Connection);
    Query.Connection = &Connection;
  }
  int CustomerCount() {
    TZQuery count;
    count.Connection = &Connection;
    count.SQL.Add(u"SELECT COUNT(*) AS N FROM CLIENTE");
    count.Open();
    return StrToInt(count.FieldByName(u"N").AsString());
  }
  TZConnection Connection;
  TZQuery Query;
};

TEST_F(QueryTest, FieldsAndValuesFromTheResultSet) {
  FormatSettings() = TFormatSettings::Brazil();
  Query.SQL.Add(u"SELECT ID, NOME, DATA_NASC, ID * 1.5 AS FATOR, NULL AS VAZIO, ID AS id");
  Query.SQL.Add(u"FROM CLIENTE WHERE ID = 3");
  Query.Open();
  ASSERT_EQ(Query.FieldCount(), 6);
  struct {
    const char16_t* Name;
    TFieldType Type;
    int Size;
    const char16_t* Value;
  } expected[] = {
      {u"ID", TFieldType::ftInteger, 0, u"3"},
      {u"NOME", TFieldType::ftString, 60, u"Bruno"},
      {u"DATA_NASC", TFieldType::ftDate, 0, u"31/12/2000"},  // the process's date format
      {u"FATOR", TFieldType::ftFloat, 0, u"4,5"},            // and decimal separator
      {u"VAZIO", TFieldType::ftUnknown, 0, u""},
      {u"id_1", TFieldType::ftInteger, 0, u"3"},  // a repeated name gets a suffix
  };
  for (int i = 0; i < Query.FieldCount(); ++i) {
    const TField& field = Query.Fields(i);
    SCOPED_TRACE(ToUtf8(field.FieldName));
    EXPECT_EQ(field.FieldName, expected[i].Name);
    EXPECT_EQ(field.DataType, expected[i].Type);
    EXPECT_EQ(field.Size, expected[i].Size);
    EXPECT_EQ(field.AsString(), expected[i].Value);
  }
  EXPECT_TRUE(Query.FieldByName(u"VAZIO").IsNull());

  Query.Close();
  EXPECT_EQ(Query.FieldCount(), 0);
  EXPECT_EQ(Query.FindField(u"NOME"), nullptr);
}

TEST_F(QueryTest, RunsOneStatementThatReturnsRowsOrNothing) {
  struct {
    const char16_t* Sql;
    bool Opens;
  } cases[] = {
      {u"SELECT NOME FROM CLIENTE;", true},
      {u"SELECT NOME FROM CLIENTE; -- comment", true},
      {u"SELECT NOME FROM CLIENTE; DELETE FROM CLIENTE", false},
      {u"DELETE FROM CLIENTE", false},
      {u"SELECT NOME FROM NADA", false},
      {u"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Sql));
    Query.SQL.SetText(c.Sql);
    if (c.Opens) {
      EXPECT_NO_THROW(Query.Open());
    } else {
      EXPECT_THROW(Query.Open(), EDatabaseError);
    }
    EXPECT_EQ(Query.Active(), c.Opens);
    Query.Close();
    EXPECT_EQ(CustomerCount(), 3);
  }
  TZQuery unconnected;
  unconnected.SQL.Add(u"SELECT 1");
  EXPECT_THROW(unconnected.Open(), EDatabaseError);
}

TEST(SqlIdentifier, PlainNamesStayOthersAreQuoted) {
  struct {
    const char16_t* Name;
    const char16_t* Written;
  } cases[] = {
      {u"NOME", u"NOME"},
      {u"DATA_NASC", u"DATA_NASC"},
      {u"_x1", u"_x1"},
      {u"1A", u"\"1A\""},
      {u"ORDER", u"\"ORDER\""},  // a keyword
      {u"Nome do cliente", u"\"Nome do cliente\""},
      {u"a\"; DROP TABLE CLIENTE; --", u"\"a\"\"; DROP TABLE CLIENTE; --\""},
      {u"", u"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(SqlIdentifier(c.Name), c.Written);
}

}  // namespace
