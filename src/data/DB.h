// Stand-ins for the toolkit's data-set classes: fields, a data set with a cursor and
// bookmarks, and the data source a grid reads through. Values are kept as text (null = no
// value); typed fields only decide how values compare when a data set sorts them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Exception.h"
#include "core/String.h"

// A failure of a data set or field ("Field 'X' not found", "Dataset not in edit mode", ...).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftDate, ftDateTime };
enum class TFieldKind { fkData, fkCalculated };

using TFieldValue = std::optional<String>;  // nullopt: the field is null

class TDataSet;

class TField {
 public:
  TField(TDataSet& dataSet, int index, String fieldName, TFieldType dataType, int size,
         TFieldKind kind);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet& DataSet() const { return FDataSet; }
  // Position among the data set's fields.
  int Index() const { return FIndex; }
  bool Calculated() const { return FieldKind == TFieldKind::fkCalculated; }

  // The current record's value as text; empty when the field is null or there is no record.
  String AsString() const;
  bool IsNull() const;
  // Sets a calculated field's value while the data set computes them (OnCalcFields).
  // Throws EDatabaseError for data fields and outside that handler.
  void SetAsString(const String& value);

  const String FieldName;
  const TFieldType DataType;
  // The declared length of a text field; 0 for most other kinds.
  const int Size;
  const TFieldKind FieldKind;
  // Free for the application's own use.
  int Tag = 0;

 private:
  TDataSet& FDataSet;
  int FIndex;
};

// A position in a data set, valid until the data set is closed.
struct TBookmark {
  int64_t Row = -1;  // the record's identity, not its place in the current order
  bool Valid() const { return Row >= 0; }
};

// A data set: fields, records kept in memory, an order over them and a cursor.
//
// Cursor rules (as the toolkit's): First on an empty data set sets Eof and Bof; Next on the
// last record sets Eof and stays on it; the current record is the one the cursor stands on.
class TDataSet {
 public:
  TDataSet() = default;
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  virtual ~TDataSet() = default;

  bool Active() const { return FActive; }
  // Open runs whatever fills the data set (and throws its errors, leaving it closed); both
  // are no-ops when already in that state.
  void Open();
  void Close();

  void First();
  void Next();
  void Last();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  bool IsEmpty() const { return FOrder.empty(); }
  int RecordCount() const { return int(FOrder.size()); }
  // 1-based place of the current record in the current order; 0 when there is none.
  int RecNo() const;

  TBookmark GetBookmark() const;
  bool BookmarkValid(const TBookmark& bookmark) const;
  // Throws EDatabaseError "Record not found" when the bookmark's record is gone.
  void GotoBookmark(const TBookmark& bookmark);

  int FieldCount() const { return int(FFields.size()); }
  TField& Fields(int index) const { return *FFields.at(size_t(index)); }
  // Case-insensitive, as the toolkit compares field names. nullptr when missing.
  TField* FindField(StringView fieldName) const;
  // Throws EDatabaseError "Field 'X' not found".
  TField& FieldByName(StringView fieldName) const;

  // Fills the calculated fields of the current record each time it changes.
  std::function<void(TDataSet&)> OnCalcFields;

 protected:
  // Fills FRecords (and the fields, for data sets that create them on open).
  virtual void InternalOpen() = 0;
  // Drops what InternalOpen made (also after InternalOpen failed); the base clears nothing.
  virtual void InternalClose() {}

  TField& AddField(String fieldName, TFieldType dataType, int size, TFieldKind kind);
  void ClearFields() { FFields.clear(); }
  // Appends a record (one value per field, calculated ones ignored) in insertion order; the
  // new record becomes the last of the current order. Returns its identity.
  int64_t AddRecord(std::vector<TFieldValue> values);
  void ClearRecords();
  // Puts the records in a new order (record identities), keeping the cursor on the record it
  // stood on when that record is still there, else on the first.
  void SetOrder(std::vector<int64_t> order);
  const std::vector<std::vector<TFieldValue>>& Records() const { return FRecords; }
  const std::vector<int64_t>& Order() const { return FOrder; }
  // Moves the cursor to a place in the current order and refreshes the calculated fields.
  void MoveTo(size_t place);

 private:
  friend class TField;
  const TFieldValue* CurrentValue(const TField& field) const;
  void CalculateFields();

  std::vector<std::unique_ptr<TField>> FFields;
  std::vector<std::vector<TFieldValue>> FRecords;  // by identity
  std::vector<int64_t> FOrder;                     // identities in the current order
  std::vector<TFieldValue> FCalculated;            // calculated values of the current record
  size_t FCursor = 0;
  bool FActive = false;
  bool FEof = true;
  bool FBof = true;
  bool FCalculating = false;
};

// Connects a grid to a data set (not owned).
class TDataSource {
 public:
  TDataSet* DataSet = nullptr;
};
