#include "data/DBGrid.h"

TColumn::TColumn(TDBGrid& grid, String fieldName) : FieldName(std::move(fieldName)), FGrid(grid) {
  Title.Caption = FieldName;
}

TField* TColumn::Field() const {
  TDataSet* dataSet = FGrid.DataSet();
  return dataSet ? dataSet->FindField(FieldName) : nullptr;
}

TColumn& TDBGridColumns::Add(String fieldName) {
  FItems.push_back(std::make_unique<TColumn>(FGrid, std::move(fieldName)));
  return *FItems.back();
}
