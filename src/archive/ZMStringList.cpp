// String lists with attached objects.
#include "archive/ZMStringList.h"

#include <new>

TZMStringList::~TZMStringList() { Clear(); }

void TZMStringList::Release(TZMListObject* obj) {
  if (obj && obj->OwnedByList()) delete obj;
}

size_t TZMStringList::Begin(int i) const {
  if (i == 0) return 0;
  const size_t prev = FEnds[size_t(i) - 1];
  const size_t next = (prev / kBlockUnits + 1) * kBlockUnits;
  return prev % kBlockUnits == 0 || FEnds[size_t(i)] <= next ? prev : next;
}

String TZMStringList::Strings(int i) const {
  const size_t b = Begin(i), e = FEnds[size_t(i)];
  const std::string& block = FBlocks[b / kBlockUnits];
  const size_t at = b % kBlockUnits;
  String out(e - b, u'\0');
  if (FWide) {
    for (size_t k = 0; k < out.size(); ++k)
      out[k] = char16_t(uint8_t(block[2 * (at + k)]) | uint8_t(block[2 * (at + k) + 1]) << 8);
  } else {
    for (size_t k = 0; k < out.size(); ++k) out[k] = char16_t(uint8_t(block[at + k]));
  }
  return out;
}

void TZMStringList::WidenFor(StringView s) {
  if (FWide) return;
  bool need = false;
  for (char16_t c : s) need |= c > 0xFF;
  if (!need) return;
  for (std::string& block : FBlocks) {
    std::string wide(block.size() * 2, '\0');
    for (size_t k = 0; k < block.size(); ++k) wide[2 * k] = block[k];
    block.swap(wide);
  }
  FWide = true;
}

uint32_t TZMStringList::Append(StringView s) {
  WidenFor(s);
  size_t at = FEnds.empty() ? 0 : FEnds.back();
  if (at % kBlockUnits != 0 && at % kBlockUnits + s.size() > kBlockUnits)
    at = (at / kBlockUnits + 1) * kBlockUnits;
  if (at + s.size() > UINT32_MAX) throw std::bad_alloc();
  const size_t b = at / kBlockUnits, off = at % kBlockUnits, unit = FWide ? 2 : 1;
  if (FBlocks.size() <= b) FBlocks.resize(b + 1);
  std::string& block = FBlocks[b];
  if (block.empty() && s.size() <= kBlockUnits) block.reserve(kBlockUnits * unit);
  if (block.size() < (off + s.size()) * unit) block.resize((off + s.size()) * unit);
  for (size_t k = 0; k < s.size(); ++k) {
    if (FWide) {
      block[2 * (off + k)] = char(s[k] & 0xFF);
      block[2 * (off + k) + 1] = char(s[k] >> 8);
    } else {
      block[off + k] = char(s[k]);
    }
  }
  return uint32_t(at + s.size());
}

std::vector<String> TZMStringList::AllLines() const {
  std::vector<String> lines;
  lines.reserve(FEnds.size());
  for (int i = 0; i < Count(); ++i) lines.push_back(Strings(i));
  return lines;
}

void TZMStringList::Rebuild(const std::vector<String>& lines) {
  FBlocks.clear();
  FWide = false;
  FEnds.clear();
  for (const String& line : lines) FEnds.push_back(Append(line));
}

void TZMStringList::SetStrings(int i, const String& s) {
  std::vector<String> lines = AllLines();
  lines[size_t(i)] = s;
  Rebuild(lines);
}

void TZMStringList::SetObject(int i, TZMListObject* obj) {
  if (FObjects.empty()) {
    if (!obj) return;
    FObjects.resize(FEnds.size(), nullptr);
  }
  TZMListObject*& slot = FObjects[size_t(i)];
  if (slot != obj) Release(slot);
  slot = obj;
}

int TZMStringList::AddObject(const String& s, TZMListObject* obj) {
  FEnds.push_back(Append(s));
  if (obj || !FObjects.empty()) FObjects.resize(FEnds.size(), nullptr);
  if (obj) FObjects.back() = obj;
  return int(FEnds.size()) - 1;
}

void TZMStringList::Insert(int i, const String& s) {
  std::vector<String> lines = AllLines();
  lines.insert(lines.begin() + i, s);
  Rebuild(lines);
  if (!FObjects.empty()) FObjects.insert(FObjects.begin() + i, nullptr);
}

void TZMStringList::Delete(int i) {
  if (!FObjects.empty()) {
    Release(FObjects[size_t(i)]);
    FObjects.erase(FObjects.begin() + i);
  }
  std::vector<String> lines = AllLines();
  lines.erase(lines.begin() + i);
  Rebuild(lines);
}

void TZMStringList::Clear() {
  for (TZMListObject* obj : FObjects) Release(obj);
  FObjects.clear();
  FEnds.clear();
  FBlocks.clear();
  FWide = false;
}

void TZMStringList::Assign(TZMStringList& source) {
  if (&source == this) return;
  Clear();
  FBlocks = source.FBlocks;
  FWide = source.FWide;
  FEnds = source.FEnds;
  FObjects.swap(source.FObjects);
  if (!FObjects.empty()) source.FObjects.assign(FObjects.size(), nullptr);
}

void TZMStringList::TakeOver(TZMStringList& source) {
  if (&source == this) return;
  Clear();
  FBlocks.swap(source.FBlocks);
  FWide = source.FWide;
  FEnds.swap(source.FEnds);
  FObjects.swap(source.FObjects);
  source.Clear();
}

TZMListObject* TZMStringList::TakeObject(int i) {
  if (size_t(i) >= FObjects.size()) return nullptr;
  TZMListObject* obj = FObjects[size_t(i)];
  FObjects[size_t(i)] = nullptr;
  return obj;
}

int TZMStringList::IndexOf(StringView s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Strings(i), s)) return i;
  return -1;
}

String TZMStringList::Text() const {
  String out;
  for (int i = 0; i < Count(); ++i) {
    out += Strings(i);
    out += u"\r\n";
  }
  return out;
}
