#include "archive/extract/ZMPaths.h"

#include <vector>

#include "platform/Env.h"
#include "platform/NameAliases.h"

namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// CON, PRN, AUX, NUL alone or followed by a dot; COM1-9 and LPT1-9 likewise: refused on every
// system, as archives are made for Windows. Where the system itself takes more forms for devices
// (Windows: "COM1 .txt", CONIN$, COM0...), those too: a write there would reach the device.
bool IsDeviceName(StringView part) {
  if (platform::IsDeviceName(part)) return true;
  // Three letters, alone or before a dot, or three letters and a digit likewise: anything else
  // is no device name, whatever its letters.
  const bool three = part.size() == 3 || (part.size() > 3 && part[3] == u'.');
  const bool four = part.size() >= 4 && part[3] >= u'1' && part[3] <= u'9' &&
                    (part.size() == 4 || part[4] == u'.');
  if (!three && !four) return false;
  const String up = UpperCase(part.substr(0, 5));
  auto at = [&](size_t n) { return up.size() == n || (up.size() > n && up[n] == u'.'); };
  const StringView u3 = StringView(up).substr(0, 3);
  if ((u3 == u"CON" || u3 == u"PRN" || u3 == u"AUX" || u3 == u"NUL") && at(3)) return true;
  if ((u3 == u"COM" || u3 == u"LPT") && up.size() >= 4 && up[3] >= u'1' && up[3] <= u'9' && at(4))
    return true;
  return false;
}

// Checks one part (not "." or ".."); returns its status bits or a failure.
int CheckPart(StringView part) {
  if (part.empty()) return ZCP_EMPTY_PART;
  if (part.back() == u' ') return ZCP_TRAILING_SPACE;
  if (part.size() >= 256) return ZCP_TOO_LONG;
  int status = 0;
  for (char16_t c : part) {
    if (c < 32 || c == u'"' || c == u':' || c == u'<' || c == u'>' || c == u'|')
      return ZCP_BAD_CHAR;
    if (c == u'*' || c == u'?') status = ZCP_WILD;
  }
  if (part.back() == u'.') return ZCP_TRAILING_DOT;
  if (IsDeviceName(part)) return ZCP_DEVICE;
  return status;
}

}  // namespace

int CleanPath(String& path, bool strict) {
  const StringView s = path;
  size_t pos = 0;
  String prefix;
  if (s.size() >= 4 && s.substr(0, 4) == u"\\\\?\\") return ZCP_OK;
  if (s.size() >= 2 && IsAsciiLetter(s[0]) && s[1] == u':') {
    prefix = String(s.substr(0, 2));
    pos = 2;
  } else if (s.size() >= 2 && IsSep(s[0]) && s[1] == s[0]) {
    // \\server\share: two more separators of the same kind, each followed by a name.
    const char16_t sep = s[0];
    const size_t i1 = s.find(sep, 2);
    if (i1 == StringView::npos || i1 == 2 || i1 + 1 >= s.size() || IsSep(s[i1 + 1]))
      return ZCP_BAD_NETWORK;
    const size_t i2 = s.find(sep, i1 + 1);
    if (i2 == StringView::npos || i2 + 1 >= s.size() || IsSep(s[i2 + 1])) return ZCP_BAD_NETWORK;
    prefix = ZMWinPath(s.substr(0, i2));
    pos = i2;
  }
  bool rooted = false;
  if (pos < s.size() && IsSep(s[pos])) {
    rooted = true;
    ++pos;
  }
  const bool relative = prefix.empty() && !rooted;

  // Split the rest; a trailing separator gives an empty last part, kept as a trailing "\".
  // The parts' lists are kept per thread: a path is cleaned several times per extracted entry,
  // and growing two lists each time cost about as much as the cleaning itself.
  thread_local std::vector<StringView> parts, out;
  parts.clear();
  out.clear();
  size_t start = pos;
  for (size_t i = pos; i <= s.size(); ++i) {
    if (i == s.size() || IsSep(s[i])) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  bool trailingSep = false;
  if (parts.size() > 1 && parts.back().empty()) {
    parts.pop_back();
    trailingSep = true;
  } else if (parts.size() == 1 && parts[0].empty()) {
    parts.clear();
  }
  if (!parts.empty() && parts.back() == u"..") return ZCP_ENDS_PARENT;

  int status = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const StringView part = parts[i];
    if (part == u".") {
      if (i == 0 && relative) {
        if (strict) return ZCP_LEADING_DOT;
        out.push_back(part);
      }
      continue;
    }
    if (part == u"..") {
      if (!out.empty() && out.back() != u".." && out.back() != u".") {
        out.pop_back();
      } else if (relative) {
        out.push_back(part);  // a leading ".." of a relative path stays
      } else {
        return ZCP_ABOVE_ROOT;
      }
      continue;
    }
    const int r = CheckPart(part);
    if (r < 0) return r;
    status |= r;
    out.push_back(part);
  }
  if (strict && relative && !out.empty() && (out.front() == u".." || out.front() == u"."))
    return ZCP_ABOVE_ROOT;

  String result;
  result.reserve(prefix.size() + s.size() + 1);
  result += prefix;
  if (rooted) result += u'\\';
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) result += u'\\';
    result += out[i];
  }
  if (trailingSep && !out.empty()) result += u'\\';
  path = result;
  if (out.empty() && prefix.empty() && !rooted) status |= ZCP_EMPTY;
  return status;
}

String JoinPath(StringView base, StringView name) {
  if (base.empty()) return String(name);
  while (!name.empty() && IsSep(name.front())) name.remove_prefix(1);
  String out(base);
  if (out.back() == u':') return out + String(name);
  while (out.size() > 1 && IsSep(out.back()) && !IsSep(out[out.size() - 2])) out.pop_back();
  if (!IsSep(out.back())) out += u'\\';
  return out + String(name);
}

String WithBackslash(StringView path, bool on) {
  String out(path);
  if (on) {
    if (out.empty() || !IsSep(out.back())) out += u'\\';
  } else {
    while (!out.empty() && IsSep(out.back())) out.pop_back();
  }
  return out;
}

bool IsAbsoluteName(StringView name) {
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == u':') return true;
  return !name.empty() && IsSep(name[0]);
}

bool EndsWithSeparator(StringView path) { return !path.empty() && IsSep(path.back()); }

String ZMDiskPath(StringView path) {
  String out(path);
  for (auto& c : out)
    if (c == u'\\') c = platform::PathDelim;
  return out;
}

String ZMWinPath(StringView path) {
  String out(path);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}
