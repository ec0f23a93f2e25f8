#include "server/PackageComment.h"

#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text's words, split at blanks.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// One to four numbers of one to nine digits, joined by points.
bool IsVersion(std::string_view text) {
  size_t numbers = 0, digits = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (++digits > 9) return false;
    } else if (i == text.size() || text[i] == '.') {
      if (digits == 0 || ++numbers > 4) return false;
      digits = 0;
    } else {
      return false;
    }
  }
  return true;
}

// A byte count: one to eighteen digits (no sign, no blanks).
bool ParseSize(std::string_view text, int64_t& size) {
  if (text.empty() || text.size() > 18) return false;
  size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + (c - '0');
  }
  return true;
}

// A percentage: one to three digits, at most 100.
bool ParsePercent(std::string_view text, int& percent) {
  int64_t n = 0;
  if (text.size() > 3 || !ParseSize(text, n) || n > 100) return false;
  percent = int(n);
  return true;
}

}  // namespace

bool ParsePackageComment(std::string_view text, TPackageComment& comment) {
  comment = TPackageComment();
  const std::vector<std::string_view> words = Words(text);
  if (words.size() < 2 || words[0] != "quillon" || text.substr(0, 8) != "quillon " ||
      !IsVersion(words[1]))
    return false;
  comment.Version = std::string(words[1]);
  for (size_t i = 2; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    const std::string key(words[i].substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view()
                                                         : words[i].substr(eq + 1));
    comment.Words.emplace(key, value);
  }
  auto invalid = [&comment](const char* key, const std::string& value) {
    comment.Invalid = std::string(key) + "=" + value;
    return false;
  };
  if (auto size = comment.Words.find("size"); size != comment.Words.end()) {
    int64_t n = 0;
    if (!ParseSize(size->second, n)) return invalid("size", size->second);
    comment.Size = n;
  }
  if (auto rollout = comment.Words.find("rollout"); rollout != comment.Words.end())
    if (!ParsePercent(rollout->second, comment.Rollout)) return invalid("rollout", rollout->second);
  if (auto critical = comment.Words.find("critical"); critical != comment.Words.end()) {
    if (!critical->second.empty()) return invalid("critical", critical->second);
    comment.Critical = true;
  }
  return true;
}
