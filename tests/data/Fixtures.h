// Shared fixtures of the data tests: three customers in a client data set and in an SQLite
// table, grids over them, the screen and Windows edition the window helpers see.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Text.h"
#include "data/DBClient.h"
#include "data/DBGrid.h"
#include "data/Forms.h"
#include "data/Query.h"
#include "platform/Env.h"

// The operating system product the window helpers see (TUtil::isWindows10 reads it).
class TProductEnv : public platform::EnvWrapper {
 public:
  explicit TProductEnv(bool windows10)
      : EnvWrapper(platform::Env::Default()), FWindows10(windows10) {}
  void OsProduct(String& name, String& version) override {
    name = FWindows10 ? u"Windows 10 Pro" : u"Windows 7 Professional";
    version = FWindows10 ? u"10.0" : u"6.1";
  }

 private:
  bool FWindows10;
};

// Sets the screen and the Windows edition for one test and restores them afterwards.
class ScopedScreen {
 public:
  ScopedScreen(int pixelsPerInch, bool windows10)
      : FSaved(Screen()), FProduct(windows10), FScopedEnv(FProduct) {
    Screen().PixelsPerInch = pixelsPerInch;
  }
  ~ScopedScreen() { Screen() = FSaved; }

 private:
  TScreen FSaved;
  TProductEnv FProduct;
  platform::ScopedEnv FScopedEnv;
};

// ID, NOME, DATA_NASC, CIDADE: (1, Carla, 1990-05-01, Recife), (2, Ana, 1985-01-20, Natal),
// (3, Bruno, 2000-12-31, Olinda), in that order of insertion.
inline void CreateCustomerTable(TZConnection& connection) {
  connection.Database = u":memory:";
  connection.ExecuteDirect(
      u"CREATE TABLE CLIENTE (ID INTEGER PRIMARY KEY, NOME VARCHAR(60), DATA_NASC DATE, "
      u"CIDADE VARCHAR(40));"
      u"INSERT INTO CLIENTE VALUES (1, 'Carla', '1990-05-01', 'Recife');"
      u"INSERT INTO CLIENTE VALUES (2, 'Ana', '1985-01-20', 'Natal');"
      u"INSERT INTO CLIENTE VALUES (3, 'Bruno', '2000-12-31', 'Olinda');");
}

inline void FillCustomers(TClientDataSet& customers) {
  customers.AddFieldDef(u"ID", TFieldType::ftInteger);
  customers.AddFieldDef(u"NOME", TFieldType::ftString, 60);
  customers.AddFieldDef(u"DATA_NASC", TFieldType::ftDate);
  customers.AddFieldDef(u"CIDADE", TFieldType::ftString, 40);
  customers.CreateDataSet();
  customers.AppendRecord({u"1", u"Carla", u"01/05/1990", u"Recife"});
  customers.AppendRecord({u"2", u"Ana", u"20/01/1985", u"Natal"});
  customers.AppendRecord({u"3", u"Bruno", u"31/12/2000", u"Olinda"});
}

// A grid showing `dataSet` with one column per name.
inline void BindGrid(TDBGrid& grid, TDataSource& source, TDataSet& dataSet,
                     const std::vector<String>& columns) {
  source.DataSet = &dataSet;
  grid.DataSource = &source;
  for (const String& name : columns) grid.Columns.Add(name);
}

// The NOME values in the data set's current order, from the first record.
inline std::vector<String> Names(TDataSet& dataSet) {
  std::vector<String> names;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
    names.push_back(dataSet.FieldByName(u"NOME").AsString());
  dataSet.First();
  return names;
}
