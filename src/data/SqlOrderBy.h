// Finds a SELECT statement's own ORDER BY clause in its SQL text, reading the text as SQLite
// does: comments, string literals and quoted names are skipped, and a clause inside
// parentheses (a subquery, a common table expression, a window) is not the statement's.
#pragma once

#include <cstddef>

#include "core/String.h"

struct TSqlOrderBy {
  size_t ByEnd = 0;     // just after the BY of the statement's ORDER BY
  size_t TermsEnd = 0;  // where its ordering terms end: at the LIMIT that follows them, the
                        // ";" that ends the statement, or the end of the text
};

// False when the statement has no ORDER BY of its own.
bool FindOrderBy(StringView sql, TSqlOrderBy& clause);
