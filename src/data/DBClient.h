// Stand-in for the toolkit's client data set: records held in memory, kept in the order of
// an index definition or of a list of field names.
#pragma once

#include <cstdint>
#include <vector>

#include "data/DB.h"

enum : uint32_t { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };
using TIndexOptions = uint32_t;

struct TIndexDef {
  String Name;
  String Fields;  // field names separated by ";"
  TIndexOptions Options = 0;
};

// The index definitions of a client data set. Changing them does not change the order of an
// open data set; the order follows IndexName or IndexFieldNames when those are set.
class TIndexDefs {
 public:
  void Add(String name, String fields, TIndexOptions options);
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  const TIndexDef& operator[](int index) const { return FItems.at(size_t(index)); }
  // Case-insensitive; -1 when missing.
  int IndexOf(StringView name) const;
  // Brings the list up to date with the data set. The definitions are the data set's own
  // here, so the list is always current and this changes nothing.
  void Update() {}

 private:
  std::vector<TIndexDef> FItems;
};

class TClientDataSet : public TDataSet {
 public:
  // Declare the fields before CreateDataSet; throw EDatabaseError while the data set is open.
  TField& AddFieldDef(String fieldName, TFieldType dataType, int size = 0);
  TField& AddCalculatedField(String fieldName, TFieldType dataType, int size = 0);
  // Makes an empty data set with the declared fields and opens it.
  void CreateDataSet();
  // Appends a record (one text per data field, in field order; nullopt for null) and makes it
  // the current one. Throws EDatabaseError when the data set is closed.
  void AppendRecord(std::vector<TFieldValue> values);

  TIndexDefs IndexDefs;

  // The active index definition's name; empty when the order comes from IndexFieldNames or
  // is the insertion order. Setting a name that IndexDefs lacks throws EDatabaseError
  // "Index 'X' not found" and changes nothing; setting it clears IndexFieldNames.
  const String& IndexName() const { return FIndexName; }
  void SetIndexName(const String& name);
  // Orders by these fields (";"-separated), ascending; clears IndexName. A field that does
  // not exist throws EDatabaseError "Field 'X' not found" and changes nothing.
  const String& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const String& fields);

 protected:
  // Throws EDatabaseError "Missing data provider or data packet" before CreateDataSet. The
  // records stay while the data set is closed.
  void InternalOpen() override;

 private:
  struct TSortKey {
    TField* Field;
    bool Descending;
    bool CaseInsensitive;
  };
  std::vector<TSortKey> SortKeys(const String& fields, TIndexOptions options) const;
  void ApplyOrder();

  bool FCreated = false;
  String FIndexName;
  String FIndexFieldNames;
  String FOrderFields;  // the fields and options the records are ordered by
  TIndexOptions FOrderOptions = 0;
};
