// Wildcard matching of file specs against stored names.
#pragma once

#include "core/String.h"

// True when `name` matches any spec of the "|"-separated list `specs`. Case is ignored; "*"
// matches any run of characters (backslashes included), "?" one character other than "\"; a
// spec with an extension matches on main part and extension separately ("*.txt" matches
// "a\b\c.TXT", "abc.*" matches "abc" and "abc.txt" but not "abc.tar.gz", "abc." only names
// without extension); "/" in spec and name is read as "\". An empty list or a blank name never
// matches.
bool SpecMatches(StringView specs, StringView name);

// Matches one spec (already upper-cased, "/" read as "\") against one upper-cased name.
bool SpecMatchesOne(StringView spec, StringView name);
