// Stand-in for the database-access library's connection and SQL query, on SQLite: the query
// runs its SQL text when opened and holds the rows it returned, with one field per column.
#pragma once

#include "data/Classes.h"
#include "data/DB.h"

#include <vector>

struct sqlite3;

class TZConnection {
 public:
  TZConnection() = default;
  TZConnection(const TZConnection&) = delete;
  TZConnection& operator=(const TZConnection&) = delete;
  ~TZConnection();

  // The SQLite database file; ":memory:" for a private in-memory database.
  String Database;

  // Opens Database (creating the file when missing). Throws EDatabaseError with SQLite's
  // message. No-op when connected.
  void Connect();
  void Disconnect();
  bool Connected() const { return FHandle != nullptr; }
  // Runs statements that return no rows (several allowed), connecting first when needed.
  // Throws EDatabaseError with SQLite's message.
  void ExecuteDirect(const String& sql);
  sqlite3* Handle() const { return FHandle; }

 private:
  sqlite3* FHandle = nullptr;
};

class TZQuery : public TDataSet {
 public:
  TZConnection* Connection = nullptr;
  TStrings SQL;

  // How an ORDER BY of the open query's statement names the column behind `field`: the
  // column's name as an SQL identifier (SqlIdentifier) when that name stands for a column of a
  // table (its own name or an alias) that no other result column shares; its position (1, 2,
  // ...) otherwise, as for an expression without an alias, whose quoted text SQLite would read
  // as a constant. REQUIRES: `field` is one of this query's fields.
  String OrderByTerm(const TField& field) const;

  // Whether SQLite compiles the two SQL texts to the same program (as EXPLAIN lists it) on
  // this query's connection; false when either does not compile or there is no connection.
  // Tells whether a column name in an ORDER BY reads as the column it is meant to be and not
  // as another of the same name in the tables the statement joins.
  bool CompilesAlike(const String& first, const String& second) const;

 protected:
  // Runs SQL.Text (connecting first when needed) and keeps every row it returns. Throws
  // EDatabaseError when there is no connection, when the text holds no statement or more
  // than one, when the statement returns no columns, or with SQLite's message.
  //
  // One field per column, named as SQLite names the column ("_1", "_2", ... added to a name
  // that an earlier column has). Field types come from the declared column types by SQLite's
  // affinity rules (DATE and DATETIME/TIMESTAMP kept apart; expressions take the type of the
  // first row's value); a text field's Size is the length declared in parentheses. Values
  // become text: numbers as FloatToStr gives them, dates ("yyyy-mm-dd[ hh:nn:ss]") in the
  // process's date format.
  void InternalOpen() override;
  // Drops the rows and the fields.
  void InternalClose() override;

 private:
  // A column's name, or the name with "_1", "_2", ... when an earlier column has it already.
  String UniqueFieldName(const String& name) const;

  // By field index: whether OrderByTerm names the column (else gives its position).
  std::vector<bool> FOrderByName;
};

// `name` written as an SQL identifier: unchanged when it is a plain name (letters, digits and
// underscores, not starting with a digit) that is not an SQL keyword; otherwise between
// double quotes with every double quote inside doubled. Whatever the name holds, the result
// names one column and can never change what the statement around it does.
String SqlIdentifier(StringView name);
