/*
 * Locates the ordering terms of a statement by splitting the SQL into tokens and looking for ORDER
 * followed by BY outside parentheses. Tokens records the kind, position and parenthesis depth of
 * the pieces, without copying text; FindOrderBy then scans them and reports offsets into the
 * original string. Quoted runs and numbers are kept as tokens that can never match a keyword.
 */
#include "data/SqlOrderBy.h"

#include <vector>

#include "core/String.h"

namespace {

enum class TTokenKind { Word, Punctuation, Other };

// Begin and End are offsets into the scanned text, End being one past the last character.
struct TToken {
  TTokenKind Kind;
  size_t Begin, End;
  int Depth;  // parentheses open around the token
};

bool IsWordStart(char16_t c) {
  // Everything from 0x80 up counts as a letter, as in SQLite, so both halves of a surrogate pair
  // stay in one word.
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}

bool IsWordPart(char16_t c) { return IsWordStart(c) || (c >= u'0' && c <= u'9') || c == u'$'; }

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The end of a quoted run that starts at `at` and closes with `close`; a doubled closing mark
// stands for itself (except in [...], which has no escape). Unterminated: the end of the text.
size_t QuotedEnd(StringView sql, size_t at, char16_t close) {
  for (size_t i = at + 1; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    // For 'it''s' the mark at index 3 is followed by another, so both are skipped; the one at
    // index 6 closes the run and the result is 7.
    if (close != u']' && i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

// The tokens of the text that matter here; blanks and comments are dropped.
std::vector<TToken> Tokens(StringView sql) {
  std::vector<TToken> tokens;
  int depth = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char16_t c = sql[i];
    const char16_t next = i + 1 < sql.size() ? sql[i + 1] : u'\0';
    if (IsSpace(c)) {
      ++i;
    } else if (c == u'-' && next == u'-') {
      while (i < sql.size() && sql[i] != u'\n') ++i;
    } else if (c == u'/' && next == u'*') {
      const size_t close = sql.find(u"*/", i + 2);
      i = close == StringView::npos ? sql.size() : close + 2;
    } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const size_t end = QuotedEnd(sql, i, c == u'[' ? u']' : c);
      tokens.push_back({TTokenKind::Other, i, end, depth});
      i = end;
    } else if (IsWordStart(c)) {
      size_t end = i + 1;
      while (end < sql.size() && IsWordPart(sql[end])) ++end;
      tokens.push_back({TTokenKind::Word, i, end, depth});
      i = end;
    } else if (c >= u'0' && c <= u'9') {
      size_t end = i + 1;
      while (end < sql.size() && (IsWordPart(sql[end]) || sql[end] == u'.')) ++end;
      tokens.push_back({TTokenKind::Other, i, end, depth});
      i = end;
    } else {
      // Lowered before the push and raised after it, so both parentheses of a pair carry the outer
      // depth and only what is between them is deeper. An unmatched ")" leaves the depth at 0.
      if (c == u')' && depth > 0) --depth;
      tokens.push_back({TTokenKind::Punctuation, i, i + 1, depth});
      if (c == u'(') ++depth;
      ++i;
    }
  }
  return tokens;
}

bool IsWord(StringView sql, const TToken& token, const char16_t* word) {
  return token.Kind == TTokenKind::Word && token.Depth == 0 &&
         SameText(sql.substr(token.Begin, token.End - token.Begin), word);
}

}  // namespace

bool FindOrderBy(StringView sql, TSqlOrderBy& clause) {
  const std::vector<TToken> tokens = Tokens(sql);
  // Written as t + 1 < size so that an empty token list does not wrap around below zero.
  for (size_t t = 0; t + 1 < tokens.size(); ++t) {
    if (!IsWord(sql, tokens[t], u"ORDER") || !IsWord(sql, tokens[t + 1], u"BY")) continue;
    // In "SELECT a FROM t ORDER BY b LIMIT 5" ByEnd is 24 and TermsEnd 27, which encloses " b "
    // with its blanks.
    clause.ByEnd = tokens[t + 1].End;
    clause.TermsEnd = sql.size();
    for (size_t u = t + 2; u < tokens.size(); ++u) {
      const TToken& token = tokens[u];
      if (IsWord(sql, token, u"LIMIT") ||
          (token.Kind == TTokenKind::Punctuation && token.Depth == 0 && sql[token.Begin] == u';')) {
        clause.TermsEnd = token.Begin;
        break;
      }
    }
    return true;
  }
  return false;
}
