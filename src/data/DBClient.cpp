#include "data/DBClient.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "core/Format.h"
#include "core/FormatSettings.h"

namespace {

std::vector<String> SplitFieldList(const String& fields) {
  std::vector<String> names;
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find(u';', start);
    if (end == String::npos) end = fields.size();
    String name = Trim(StringView(fields).substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// A number written with the process's decimal separator (or a dot); false when it is not one.
bool ParseNumber(const String& text, double& value) {
  std::string ascii;
  for (char16_t c : Trim(text)) {
    if (c == FormatSettings().ThousandSeparator && c != FormatSettings().DecimalSeparator) continue;
    if (c == FormatSettings().DecimalSeparator) c = u'.';
    if (c > 0x7F) return false;
    ascii.push_back(char(c));
  }
  if (ascii.empty()) return false;
  char* end = nullptr;
  value = std::strtod(ascii.c_str(), &end);
  return end && *end == '\0';
}

// A date written day first ("dd/mm/yyyy[ hh:nn[:ss]]"), as a sortable key; false otherwise.
bool ParseDate(const String& text, std::array<int, 6>& key) {
  std::array<int, 6> parts{};
  size_t count = 0;
  bool inNumber = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      if (!inNumber) {
        if (count == parts.size()) return false;
        ++count;
        inNumber = true;
      }
      parts[count - 1] = std::min(parts[count - 1] * 10 + (c - u'0'), 99999);
    } else {
      inNumber = false;
    }
  }
  if (count < 3) return false;
  key = {parts[2], parts[1], parts[0], parts[3], parts[4], parts[5]};
  return true;
}

int CompareValues(TFieldType type, const TFieldValue& a, const TFieldValue& b,
                  bool caseInsensitive) {
  if (!a || !b) return int(bool(a)) - int(bool(b));  // null first
  switch (type) {
    case TFieldType::ftInteger:
    case TFieldType::ftFloat: {
      double x, y;
      if (ParseNumber(*a, x) && ParseNumber(*b, y)) return (x > y) - (x < y);
      break;
    }
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
      std::array<int, 6> x, y;
      if (ParseDate(*a, x) && ParseDate(*b, y)) return (x > y) - (x < y);
      break;
    }
    default: break;
  }
  if (caseInsensitive) {
    const String x = UpperCase(*a), y = UpperCase(*b);
    return x.compare(y) < 0 ? -1 : x.compare(y) > 0;
  }
  return a->compare(*b) < 0 ? -1 : a->compare(*b) > 0;
}

}  // namespace

void TIndexDefs::Add(String name, String fields, TIndexOptions options) {
  FItems.push_back({std::move(name), std::move(fields), options});
}

int TIndexDefs::IndexOf(StringView name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].Name, name)) return int(i);
  return -1;
}

TField& TClientDataSet::AddFieldDef(String fieldName, TFieldType dataType, int size) {
  if (Active()) throw EDatabaseError(u"Cannot perform this operation on an open dataset");
  return AddField(std::move(fieldName), dataType, size, TFieldKind::fkData);
}

TField& TClientDataSet::AddCalculatedField(String fieldName, TFieldType dataType, int size) {
  if (Active()) throw EDatabaseError(u"Cannot perform this operation on an open dataset");
  return AddField(std::move(fieldName), dataType, size, TFieldKind::fkCalculated);
}

void TClientDataSet::CreateDataSet() {
  Close();
  ClearRecords();
  FCreated = true;
  Open();
}

void TClientDataSet::AppendRecord(std::vector<TFieldValue> values) {
  if (!Active()) throw EDatabaseError(u"Cannot perform this operation on a closed dataset");
  const int64_t id = AddRecord(std::move(values));
  ApplyOrder();
  const auto& order = Order();
  MoveTo(size_t(std::find(order.begin(), order.end(), id) - order.begin()));
}

void TClientDataSet::SetIndexName(const String& name) {
  String fields;
  TIndexOptions options = 0;
  if (!name.empty()) {
    const int index = IndexDefs.IndexOf(name);
    if (index < 0) throw EDatabaseError(Format(u"Index '%s' not found", {name}));
    fields = IndexDefs[index].Fields;
    options = IndexDefs[index].Options;
    SortKeys(fields, options);  // throws when a field is missing
  }
  FIndexName = name;
  FIndexFieldNames.clear();
  FOrderFields = fields;
  FOrderOptions = options;
  if (Active()) ApplyOrder();
}

void TClientDataSet::SetIndexFieldNames(const String& fields) {
  SortKeys(fields, 0);
  FIndexFieldNames = fields;
  FIndexName.clear();
  FOrderFields = fields;
  FOrderOptions = 0;
  if (Active()) ApplyOrder();
}

void TClientDataSet::InternalOpen() {
  if (!FCreated) throw EDatabaseError(u"Missing data provider or data packet");
  ApplyOrder();
}

std::vector<TClientDataSet::TSortKey> TClientDataSet::SortKeys(const String& fields,
                                                               TIndexOptions options) const {
  std::vector<TSortKey> keys;
  for (const String& name : SplitFieldList(fields))
    keys.push_back(
        {&FieldByName(name), (options & ixDescending) != 0, (options & ixCaseInsensitive) != 0});
  return keys;
}

void TClientDataSet::ApplyOrder() {
  const std::vector<TSortKey> keys = SortKeys(FOrderFields, FOrderOptions);
  std::vector<int64_t> order(Records().size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int64_t(i);
  const auto& records = Records();
  std::stable_sort(order.begin(), order.end(), [&](int64_t x, int64_t y) {
    for (const TSortKey& key : keys) {
      const size_t column = size_t(key.Field->Index());
      int c = CompareValues(key.Field->DataType, records[size_t(x)][column],
                            records[size_t(y)][column], key.CaseInsensitive);
      if (key.Descending) c = -c;
      if (c != 0) return c < 0;
    }
    return false;
  });
  SetOrder(std::move(order));
}
