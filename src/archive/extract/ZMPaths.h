// Checking and joining the Windows-form paths of the extraction (stored names use "\"; on disk the
// platform's separator is put in only at the file-system edge, see ZMDiskPath).
#pragma once

#include "core/String.h"

// CleanPath statuses: >= 0 the path is usable (bit 0 empty result, bit 1 wildcards present);
// < 0 the path is refused.
enum : int {
  ZCP_OK = 0,
  ZCP_EMPTY = 1,
  ZCP_WILD = 2,
  ZCP_BAD_NETWORK = -2,     // "\\server" without a share
  ZCP_EMPTY_PART = -3,      // two separators in a row
  ZCP_TRAILING_SPACE = -4,  // a part ends in a blank
  ZCP_TRAILING_DOT = -5,    // a part ends in a dot
  ZCP_TOO_LONG = -6,        // a part of 256 characters or more
  ZCP_BAD_CHAR = -7,        // control character, '"', ':', '<', '>' or '|'
  ZCP_DEVICE = -8,          // CON, PRN, AUX, NUL, COM1-9, LPT1-9 (Windows: platform::IsDeviceName)
  ZCP_ABOVE_ROOT = -9,      // ".." above the prefix, or a strict relative result starting with ".."
  ZCP_LEADING_DOT = -10,    // strict: a relative path starting with "."
  ZCP_ENDS_PARENT = -11,    // the last part is ".."
};

// Checks and normalises `path` in place: a drive "X:" or network prefix "\\server\share" is kept,
// a root separator is kept as "\", the rest is split at "\" and "/" and joined again with single
// backslashes ("." parts dropped, ".." parts applied); a trailing separator is kept. `strict`
// refuses relative paths that start with "." or end up starting with "..". The long-path form
// "\\?\..." is accepted unchanged. Returns a status above.
int CleanPath(String& path, bool strict);

// Joins with exactly one backslash between (none after a base ending in ':'; an empty base gives
// the name).
String JoinPath(StringView base, StringView name);
// Adds (on) or removes (off) one trailing backslash.
String WithBackslash(StringView path, bool on);

// A drive ("X:"), a root separator, or a network or long-path prefix at the start.
bool IsAbsoluteName(StringView name);
// True when `path` ends in "\" or "/".
bool EndsWithSeparator(StringView path);
// A Windows-form path as the platform writes it: "\" becomes the platform's separator.
String ZMDiskPath(StringView path);
// A path of the platform in Windows form ("/" becomes "\").
String ZMWinPath(StringView path);
