// Message tables: unpacking the built-in block and parsing message texts.
#include "archive/messages/ZMMsgTable.h"

#include <zlib.h>

#include <cstring>

#include "archive/ZMCrc32.h"
#include "archive/messages/ZMMsg.h"
#include "core/Text.h"

#include "archive/ZMDefMsgs.inc"

namespace {

constexpr size_t kMaxUnpacked = 19999;

// The key's id: a symbolic name by its hash, else a decimal number; -1 when unknown.
int KeyToId(const String& key) {
  if (key.empty()) return -1;
  if (key[0] == u'Z' || key[0] == u'z') {
    const uint32_t h = ZMKeyHash(key.data(), key.size());
    for (int i = 0; i < ZM_MsgCount; ++i)
      if (ZMMsgKeyHashes[i] == h) return i;
    return -1;
  }
  int value = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
    if (value > 100000) return -1;
  }
  return value;
}

// The text part of an entry: trimmed, unquoted, "\n" pairs as CR LF.
String EntryText(StringView rest) {
  String t = Trim(rest);
  if (!t.empty() && t[0] == u'"') {
    String inner;
    size_t i = 1;
    for (; i < t.size(); ++i) {
      if (t[i] == u'"') {
        if (i + 1 < t.size() && t[i + 1] == u'"') {
          inner += u'"';
          ++i;
          continue;
        }
        break;
      }
      inner += t[i];
    }
    t = inner;
  }
  String out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\\' && i + 1 < t.size() && t[i + 1] == u'n') {
      out += u"\r\n";
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

}  // namespace

void ApplyPlaceholderRule(std::vector<String>& table) {
  auto lacks = [&](int id) {
    return size_t(id) < table.size() && table[size_t(id)].find(u'%') == String::npos;
  };
  if (lacks(49)) table[49] += u" %s";
  for (int id : {26, 39, 40, 44, 51, 53, 56, 58, 59, 72, 92, 118, 119, 120, 132})
    if (lacks(id)) table[size_t(id)] += u": '%s'";
}

int LoadMessageStrs(std::string_view text, std::vector<String>& table) {
  if (text.size() < 30 || text.size() > 20000) return -1;
  String u;
  const bool utf16 = text[1] == '\0' || (uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE);
  if (utf16) {
    std::string_view body = text;
    if (uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) body.remove_prefix(2);
    u = FromUtf16LeBytes(body);
  } else {
    u = FromAnsi(text);
  }
  int taken = 0;
  size_t pos = 0;
  while (pos < u.size()) {
    size_t end = u.find_first_of(u"\r\n", pos);
    if (end == String::npos) end = u.size();
    const StringView line(u.data() + pos, end - pos);
    pos = end + 1;
    const size_t comma = line.find(u',');
    if (comma == StringView::npos || comma == 0) continue;
    const int id = KeyToId(Trim(line.substr(0, comma)));
    if (id < 0 || id >= ZM_MsgCount || size_t(id) >= table.size()) continue;
    table[size_t(id)] = EntryText(line.substr(comma + 1));
    ++taken;
  }
  ApplyPlaceholderRule(table);
  return taken;
}

int UnpackMessageBlock(const unsigned char* block, size_t size, std::string& text,
                       bool* crcMatched) {
  if (size < 5) return -1;
  const uint32_t expected = uint32_t(block[0]) | uint32_t(block[1]) << 8 |
                            uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, -15) != Z_OK) return -1;
  zs.next_in = const_cast<Bytef*>(block + 4);
  zs.avail_in = uInt(size - 4);
  std::string out;
  unsigned char buf[4096];
  int rc = Z_OK;
  uint32_t crc = 0;
  while (rc != Z_STREAM_END) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    if ((rc != Z_OK && rc != Z_STREAM_END) || (rc == Z_OK && got == 0 && zs.avail_in == 0)) {
      inflateEnd(&zs);
      return -1;
    }
    crc = ZMCrc32(crc, buf, got);
    out.append(reinterpret_cast<char*>(buf), got);
    if (out.size() > kMaxUnpacked) {
      inflateEnd(&zs);
      return -1;
    }
  }
  inflateEnd(&zs);
  if (crcMatched) *crcMatched = crc == expected;
  text = std::move(out);
  return 0;
}

int LoadDefaultStrings(std::vector<String>& table) {
  std::string text;
  if (UnpackMessageBlock(kZMDefMsgBlock, sizeof kZMDefMsgBlock, text) != 0) return -1;
  std::vector<String> fresh(ZM_MsgCount);
  if (LoadMessageStrs(text, fresh) < 0) return -1;
  table = std::move(fresh);
  return 0;
}
