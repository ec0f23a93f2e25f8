/*
 * Opens an SQLite database, runs one SQL statement and copies its whole result into the dataset's
 * fields and records, with values as text. InternalOpen connects, compiles the statement, takes
 * one step, derives the fields from the columns and that first row, then stores rows until SQLite
 * reports the end; the statement is finalized before it returns. It also fills FOrderByName, which
 * OrderByTerm reads later to choose between a column's name and its position. CompilesAlike
 * compares two SQL texts by their EXPLAIN listings on the same connection.
 */
#include "data/Query.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/DateTime.h"
#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Text.h"

namespace {

// Finalizes the statement when its owner goes out of scope, so a throw in InternalOpen or an early
// return in CompiledProgram does not leak it.
struct TStatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

// Must run before another call on `db`, since sqlite3_errmsg describes the most recent one.
[[noreturn]] void Fail(sqlite3* db) {
  throw EDatabaseError(FromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

bool Contains(const std::string& upper, const char* word) {
  return upper.find(word) != std::string::npos;
}

// The field type of a column from its declared type (SQLite's affinity rules) or, for an
// expression, from the storage class of its first value.
TFieldType ColumnType(const char* declared, int storageClass) {
  if (declared && *declared) {
    std::string upper(declared);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // The order of the tests decides: "DATETIME" also contains "DATE", so it has to be tried
    // first, and INT comes before the text names as in SQLite's own rules.
    if (Contains(upper, "DATETIME") || Contains(upper, "TIMESTAMP")) return TFieldType::ftDateTime;
    if (Contains(upper, "DATE")) return TFieldType::ftDate;
    if (Contains(upper, "INT")) return TFieldType::ftInteger;
    if (Contains(upper, "CHAR") || Contains(upper, "CLOB") || Contains(upper, "TEXT"))
      return TFieldType::ftString;
    if (Contains(upper, "BLOB")) return TFieldType::ftUnknown;
    return TFieldType::ftFloat;  // REAL, FLOAT, DOUBLE, NUMERIC, DECIMAL, ...
  }
  // Reached for a column without a declared type. A NULL first value, or a result without rows,
  // ends in ftUnknown.
  switch (storageClass) {
    case SQLITE_INTEGER: return TFieldType::ftInteger;
    case SQLITE_FLOAT: return TFieldType::ftFloat;
    case SQLITE_TEXT: return TFieldType::ftString;
    default: return TFieldType::ftUnknown;
  }
}

// The length declared in parentheses ("VARCHAR(60)" gives 60); 0 when there is none.
int DeclaredLength(const char* declared) {
  if (!declared) return 0;
  const char* open = std::strchr(declared, '(');
  if (!open) return 0;
  int length = 0;
  for (const char* p = open + 1; *p >= '0' && *p <= '9'; ++p) {
    // Stops before the int can overflow: at most 99999999 passes, and 99999999 * 10 + 9 still
    // fits. Longer numbers count as no length.
    if (length > 99999999) return 0;
    length = length * 10 + (*p - '0');
  }
  return length;
}

// "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss" (SQLite's date texts) in the process's formats;
// other texts unchanged.
String DateText(const String& text, TFieldType type) {
  // Reads `count` decimal digits at `at` into `value`; false when the text is too short or another
  // character is among them. `value` may then hold a partial number.
  auto digits = [&](size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      value = value * 10 + (text[i] - u'0');
    }
    return true;
  };
  TDateTime dt;
  // The size test comes first so that text[4] and text[7] exist.
  if (text.size() < 10 || text[4] != u'-' || text[7] != u'-' || !digits(0, 4, dt.Year) ||
      !digits(5, 2, dt.Month) || !digits(8, 2, dt.Day))
    return text;
  const bool withTime = text.size() >= 19 && (text[10] == u' ' || text[10] == u'T') &&
                        digits(11, 2, dt.Hour) && digits(14, 2, dt.Minute) &&
                        digits(17, 2, dt.Second);
  // A failed time parse can leave some parts set, so all three are cleared before the validity
  // check.
  if (!withTime) dt.Hour = dt.Minute = dt.Second = 0;
  if (!IsValidDateTime(dt)) return text;
  String pattern = FormatSettings().ShortDateFormat;
  // The time is shown only for a date-time column whose text has one: "2024-03-05 10:20:30" in a
  // DATE column gives just the date.
  if (type == TFieldType::ftDateTime && withTime) pattern += u" " + FormatSettings().LongTimeFormat;
  return FormatDateTime(pattern, dt);
}

TFieldValue ColumnValue(sqlite3_stmt* statement, int column, TFieldType type) {
  switch (sqlite3_column_type(statement, column)) {
    // NULL stays apart from the empty string: it becomes a value-less TFieldValue.
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return IntToStr(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: return FloatToStr(sqlite3_column_double(statement, column));
    default: {
      // The text is fetched before its size, because sqlite3_column_text may convert the value and
      // sqlite3_column_bytes then counts the UTF-8 bytes. A zero-length blob gives a null pointer,
      // hence the fallback to "".
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      String text = FromUtf8(std::string_view(bytes ? bytes : "", size_t(size)));
      if (type == TFieldType::ftDate || type == TFieldType::ftDateTime) return DateText(text, type);
      return text;
    }
  }
}

bool IsBlankOrComment(sqlite3* db, const char* tail) {
  sqlite3_stmt* next = nullptr;
  // SQLite answers OK with a null statement for text that holds only blanks or comments. Text that
  // does not compile is not blank, so InternalOpen rejects it as a further statement.
  if (sqlite3_prepare_v2(db, tail, -1, &next, nullptr) != SQLITE_OK) return false;
  const bool blank = next == nullptr;
  sqlite3_finalize(next);
  return blank;
}

}  // namespace

TZConnection::~TZConnection() { Disconnect(); }

void TZConnection::Connect() {
  if (FHandle) return;
  sqlite3* db = nullptr;
  const std::string path = ToUtf8(Database);
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close; without a handle the text comes from the result
    // code.
    const String message = FromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    throw EDatabaseError(message);
  }
  FHandle = db;
}

void TZConnection::Disconnect() {
  if (!FHandle) return;
  // With sqlite3_close_v2, a connection that still has unfinalized statements is released once the
  // last of them is finalized.
  sqlite3_close_v2(FHandle);
  FHandle = nullptr;
}

void TZConnection::ExecuteDirect(const String& sql) {
  Connect();
  char* error = nullptr;
  if (sqlite3_exec(FHandle, ToUtf8(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is allocated by sqlite3_exec, so it is copied and then freed with sqlite3_free
    // before the throw.
    const String message = FromUtf8(error ? error : sqlite3_errmsg(FHandle));
    sqlite3_free(error);
    throw EDatabaseError(message);
  }
}

void TZQuery::InternalOpen() {
  if (!Connection) throw EDatabaseError(u"Database connection component is not assigned");
  Connection->Connect();
  sqlite3* db = Connection->Handle();
  // Must outlive the check of `tail`, which points into this buffer.
  const std::string text = ToUtf8(SQL.Text());
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), int(text.size()), &raw, &tail) != SQLITE_OK) Fail(db);
  TStatement statement(raw);
  if (!statement) throw EDatabaseError(u"The SQL text holds no statement");
  if (tail && *tail && !IsBlankOrComment(db, tail))
    throw EDatabaseError(u"A query runs one SQL statement only");
  const int columns = sqlite3_column_count(raw);
  // Tested before the first step, so a statement without result columns, such as a plain INSERT,
  // is refused without having run.
  if (columns == 0) throw EDatabaseError(u"The SQL statement returns no rows");

  // The first step precedes the fields because an expression's type comes from its first value.
  int rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(db);
  std::vector<TFieldType> types;
  FOrderByName.assign(size_t(columns), false);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(raw, c);
    // Two columns with the same name, compared without regard to ASCII case, are both ordered by
    // position, as the name alone would be ambiguous.
    bool shared = false;
    for (int other = 0; other < columns && !shared; ++other) {
      const char* otherName = sqlite3_column_name(raw, other);
      shared = other != c && name && otherName && sqlite3_stricmp(name, otherName) == 0;
    }
    // A table's column (under its name or an alias) has an origin; an expression has none.
    FOrderByName[size_t(c)] = !shared && sqlite3_column_origin_name(raw, c) != nullptr;
  }
  for (int c = 0; c < columns; ++c) {
    const char* declared = sqlite3_column_decltype(raw, c);
    const TFieldType type =
        ColumnType(declared, rc == SQLITE_ROW ? sqlite3_column_type(raw, c) : SQLITE_NULL);
    const char* name = sqlite3_column_name(raw, c);
    AddField(UniqueFieldName(FromUtf8(name ? name : "")), type,
             type == TFieldType::ftString ? DeclaredLength(declared) : 0, TFieldKind::fkData);
    types.push_back(type);
  }
  // The first row is already fetched, so the step comes at the end of the loop.
  while (rc == SQLITE_ROW) {
    std::vector<TFieldValue> values;
    values.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) values.push_back(ColumnValue(raw, c, types[size_t(c)]));
    AddRecord(std::move(values));
    rc = sqlite3_step(raw);
  }
  // The loop also ends on an error in mid-result, which must not pass for a complete one.
  if (rc != SQLITE_DONE) Fail(db);
}

String TZQuery::UniqueFieldName(const String& name) const {
  String unique = name.empty() ? String(u"COLUMN") : name;
  // Tries suffixes until no field has the name: three columns named ID become ID, ID_1 and ID_2.
  // This relies on InternalOpen adding the fields one by one.
  for (int suffix = 1; FindField(unique); ++suffix) unique = name + u"_" + IntToStr(suffix);
  return unique;
}

void TZQuery::InternalClose() {
  ClearRecords();
  ClearFields();
  FOrderByName.clear();
}

String TZQuery::OrderByTerm(const TField& field) const {
  const size_t index = size_t(field.Index());
  if (index < FOrderByName.size() && FOrderByName[index]) return SqlIdentifier(field.FieldName);
  // SQL counts result columns from 1, so the field at index 2 gives "3". An index beyond
  // FOrderByName, as after InternalClose, also ends here.
  return IntToStr(field.Index() + 1);
}

namespace {

// The program SQLite compiles `sql` to, one opcode and its operands a line; nullopt when it
// does not compile.
std::optional<std::string> CompiledProgram(sqlite3* db, const String& sql) {
  // Under EXPLAIN, stepping lists the program's instructions instead of executing the statement.
  const std::string text = "EXPLAIN " + ToUtf8(sql);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), int(text.size()), &raw, nullptr) != SQLITE_OK || !raw) {
    sqlite3_finalize(raw);
    return std::nullopt;
  }
  TStatement statement(raw);
  std::string program;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(raw); ++c) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
      program += value ? value : "";
      // The separators keep neighbouring operands apart: without them 1, 23 and 12, 3 would read
      // the same.
      program += '\t';
    }
    program += '\n';
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return program;
}

}  // namespace

bool TZQuery::CompilesAlike(const String& first, const String& second) const {
  // Does not connect by itself, so the answer is false until something has opened the connection.
  sqlite3* db = Connection ? Connection->Handle() : nullptr;
  if (!db) return false;
  const std::optional<std::string> a = CompiledProgram(db, first);
  const std::optional<std::string> b = CompiledProgram(db, second);
  // Both must hold a program, because two empty optionals would compare equal.
  return a && b && *a == *b;
}

String SqlIdentifier(StringView name) {
  bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
  for (char16_t c : name) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
          c == u'_'))
      plain = false;
  }
  if (plain) {
    const std::string ascii = ToUtf8(name);
    // A keyword is a plain word too, but unquoted it could be read as syntax: order becomes
    // "order" in double quotes.
    if (!sqlite3_keyword_check(ascii.c_str(), int(ascii.size()))) return String(name);
  }
  String quoted = u"\"";
  for (char16_t c : name) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}
