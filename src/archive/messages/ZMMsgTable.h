// Loading message tables: the built-in table (a packed constant block) and message texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/String.h"

// Parses a message text into `table` (which must hold 224 lines): one entry per line, a key (a
// decimal id or a symbolic name beginning with "Z"), a comma and a text (double quotes taken
// off, a doubled quote standing for one, "\n" pairs becoming CR LF). Then applies the
// placeholder rule. Answers the number of entries taken, -1 for a text shorter than 30 or
// longer than 20,000 bytes.
int LoadMessageStrs(std::string_view text, std::vector<String>& table);

// Unpacks a message block (CRC-32 of the text, then the raw deflate stream): 0 with the text,
// -1 when it cannot be inflated or unpacks to more than 19,999 bytes. A CRC mismatch is
// accepted; `crcMatched` tells.
int UnpackMessageBlock(const unsigned char* block, size_t size, std::string& text,
                       bool* crcMatched = nullptr);

// The built-in table: 224 lines parsed from the built-in block. 0, or -1 leaving `table` as
// it was.
int LoadDefaultStrings(std::vector<String>& table);

// The placeholder rule: id 49 without "%" gets " %s"; ids 26, 39, 40, 44, 51, 53, 56, 58, 59,
// 72, 92, 118, 119, 120, 132 without "%" get ": '%s'".
void ApplyPlaceholderRule(std::vector<String>& table);
