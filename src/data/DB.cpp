#include "data/DB.h"

#include "core/Format.h"

TField::TField(TDataSet& dataSet, int index, String fieldName, TFieldType dataType, int size,
               TFieldKind kind)
    : FieldName(std::move(fieldName)),
      DataType(dataType),
      Size(size),
      FieldKind(kind),
      FDataSet(dataSet),
      FIndex(index) {}

String TField::AsString() const {
  const TFieldValue* value = FDataSet.CurrentValue(*this);
  return value && *value ? **value : String();
}

bool TField::IsNull() const {
  const TFieldValue* value = FDataSet.CurrentValue(*this);
  return !value || !*value;
}

void TField::SetAsString(const String& value) {
  if (!Calculated() || !FDataSet.FCalculating)
    throw EDatabaseError(Format(u"Field '%s' cannot be modified", {FieldName}));
  FDataSet.FCalculated.at(size_t(FIndex)) = value;
}

void TDataSet::Open() {
  if (FActive) return;
  try {
    InternalOpen();
  } catch (...) {
    InternalClose();
    throw;
  }
  FActive = true;
  First();
}

void TDataSet::Close() {
  if (!FActive) return;
  FActive = false;
  InternalClose();
  FEof = FBof = true;
  FCursor = 0;
  FCalculated.clear();
}

void TDataSet::First() {
  MoveTo(0);
  FBof = true;
  FEof = FOrder.empty();
}

void TDataSet::Next() {
  if (FOrder.empty() || FCursor + 1 >= FOrder.size()) {
    FEof = true;
    return;
  }
  MoveTo(FCursor + 1);
  FBof = false;
  FEof = false;
}

void TDataSet::Last() {
  MoveTo(FOrder.empty() ? 0 : FOrder.size() - 1);
  FEof = true;
  FBof = FOrder.empty();
}

int TDataSet::RecNo() const {
  if (!FActive || FOrder.empty()) return 0;
  return int(FCursor) + 1;
}

TBookmark TDataSet::GetBookmark() const {
  if (!FActive || FOrder.empty()) return {};
  return {FOrder[FCursor]};
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  if (!FActive || !bookmark.Valid()) return false;
  for (int64_t id : FOrder)
    if (id == bookmark.Row) return true;
  return false;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (FActive && bookmark.Valid()) {
    for (size_t place = 0; place < FOrder.size(); ++place) {
      if (FOrder[place] == bookmark.Row) {
        MoveTo(place);
        FEof = FBof = false;
        return;
      }
    }
  }
  throw EDatabaseError(u"Record not found");
}

TField* TDataSet::FindField(StringView fieldName) const {
  for (const auto& field : FFields)
    if (SameText(field->FieldName, fieldName)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(StringView fieldName) const {
  TField* field = FindField(fieldName);
  if (!field) throw EDatabaseError(Format(u"Field '%s' not found", {fieldName}));
  return *field;
}

TField& TDataSet::AddField(String fieldName, TFieldType dataType, int size, TFieldKind kind) {
  if (FindField(fieldName)) throw EDatabaseError(Format(u"Duplicate field name '%s'", {fieldName}));
  FFields.push_back(std::make_unique<TField>(*this, int(FFields.size()), std::move(fieldName),
                                             dataType, size, kind));
  for (auto& record : FRecords) record.resize(FFields.size());
  return *FFields.back();
}

int64_t TDataSet::AddRecord(std::vector<TFieldValue> values) {
  std::vector<TFieldValue> record(FFields.size());
  size_t next = 0;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i]->Calculated()) continue;
    if (next < values.size()) record[i] = std::move(values[next]);
    ++next;
  }
  const int64_t id = int64_t(FRecords.size());
  FRecords.push_back(std::move(record));
  FOrder.push_back(id);
  return id;
}

void TDataSet::ClearRecords() {
  FRecords.clear();
  FOrder.clear();
  FCursor = 0;
  FEof = FBof = true;
}

void TDataSet::SetOrder(std::vector<int64_t> order) {
  const int64_t current = FOrder.empty() ? -1 : FOrder[FCursor];
  FOrder = std::move(order);
  size_t place = 0;
  for (size_t i = 0; i < FOrder.size(); ++i)
    if (FOrder[i] == current) place = i;
  MoveTo(place);
  FBof = place == 0;
  FEof = FOrder.empty();
}

void TDataSet::MoveTo(size_t place) {
  FCursor = place;
  CalculateFields();
}

const TFieldValue* TDataSet::CurrentValue(const TField& field) const {
  if (field.Calculated()) {
    return size_t(field.Index()) < FCalculated.size() ? &FCalculated[size_t(field.Index())]
                                                      : nullptr;
  }
  if (!FActive || FOrder.empty()) return nullptr;
  return &FRecords[size_t(FOrder[FCursor])].at(size_t(field.Index()));
}

void TDataSet::CalculateFields() {
  FCalculated.assign(FFields.size(), std::nullopt);
  if (!OnCalcFields || !FActive || FOrder.empty()) return;
  FCalculating = true;
  try {
    OnCalcFields(*this);
  } catch (...) {
    FCalculating = false;
    throw;
  }
  FCalculating = false;
}
