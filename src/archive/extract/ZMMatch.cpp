#include "archive/extract/ZMMatch.h"

namespace {

struct TSplitName {
  StringView Main, Ext;
  bool HasDot = false;
};

// The extension is the text after the last "." that comes after the last "\", "/" or ":"; a dot
// at the very start does not count.
TSplitName SplitExt(StringView s) {
  size_t lastSep = StringView::npos;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == u'\\' || s[i] == u'/' || s[i] == u':') lastSep = i;
  const size_t from = lastSep == StringView::npos ? 0 : lastSep + 1;
  const size_t dot = s.rfind(u'.');
  if (dot == StringView::npos || dot < from || dot == 0) return {s, {}, false};
  return {s.substr(0, dot), s.substr(dot + 1), true};
}

bool OnlyAsterisks(StringView s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c != u'*') return false;
  return true;
}

// "*" any run (also backslashes), "?" exactly one character that is not a backslash. Greedy with
// one back-track point, linear in practice.
bool WildMatch(StringView pat, StringView str) {
  size_t p = 0, s = 0, starP = StringView::npos, starS = 0;
  while (s < str.size()) {
    if (p < pat.size() && pat[p] == u'*') {
      starP = p++;
      starS = s;
    } else if (p < pat.size() && (pat[p] == str[s] || (pat[p] == u'?' && str[s] != u'\\'))) {
      ++p;
      ++s;
    } else if (starP != StringView::npos) {
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

bool IsBlank(char16_t c) { return c <= u' '; }

}  // namespace

bool SpecMatchesOne(StringView spec, StringView name) {
  const TSplitName sp = SplitExt(spec);
  const TSplitName nm = SplitExt(name);
  if (OnlyAsterisks(sp.Main) && ((sp.HasDot && OnlyAsterisks(sp.Ext)) || !sp.HasDot)) return true;
  if (!sp.HasDot) return WildMatch(spec, name);
  if (!sp.Ext.empty()) {
    if (!OnlyAsterisks(sp.Ext) && (nm.Ext.empty() || !WildMatch(sp.Ext, nm.Ext))) return false;
  } else if (!nm.Ext.empty()) {
    return false;  // "abc." matches only names without extension
  }
  return OnlyAsterisks(sp.Main) || WildMatch(sp.Main, nm.Main);
}

bool SpecMatches(StringView specs, StringView name) {
  bool blankName = true;
  for (char16_t c : name)
    if (!IsBlank(c)) blankName = false;
  if (specs.empty() || blankName) return false;
  String upName = UpperCase(name);
  for (auto& c : upName)
    if (c == u'/') c = u'\\';  // names may carry the platform's separator
  String upSpecs = UpperCase(specs);
  for (auto& c : upSpecs)
    if (c == u'/') c = u'\\';
  size_t pos = 0;
  while (pos <= upSpecs.size()) {
    size_t bar = upSpecs.find(u'|', pos);
    if (bar == String::npos) bar = upSpecs.size();
    StringView one = StringView(upSpecs).substr(pos, bar - pos);
    while (!one.empty() && IsBlank(one.front())) one.remove_prefix(1);
    while (!one.empty() && one.back() == u' ') one.remove_suffix(1);
    if (!one.empty() && SpecMatchesOne(one, upName)) return true;
    pos = bar + 1;
  }
  return false;
}
