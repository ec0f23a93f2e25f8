// Stand-in for the toolkit's string list, as a query's SQL text uses it.
#pragma once

#include <vector>

#include "core/String.h"

class TStrings {
 public:
  // Every line followed by a line break (CR LF), as the toolkit's Text gives it.
  String Text() const;
  // Replaces the lines by those of `text` (split at CR LF, LF or CR; a final break adds no
  // empty line).
  void SetText(StringView text);
  void Add(String line) { FLines.push_back(std::move(line)); }
  void Clear() { FLines.clear(); }
  int Count() const { return int(FLines.size()); }
  const String& operator[](int index) const { return FLines.at(size_t(index)); }

 private:
  std::vector<String> FLines;
};
