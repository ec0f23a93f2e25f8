// String lists with attached objects.
#include "archive/ZMStringList.h"

TZMStringList::~TZMStringList() { Clear(); }

void TZMStringList::Release(TZMListObject* obj) {
  if (obj && obj->OwnedByList()) delete obj;
}

void TZMStringList::SetObject(int i, TZMListObject* obj) {
  TLine& line = FLines[size_t(i)];
  if (line.Object != obj) Release(line.Object);
  line.Object = obj;
}

int TZMStringList::AddObject(const String& s, TZMListObject* obj) {
  FLines.push_back({s, obj});
  return int(FLines.size()) - 1;
}

void TZMStringList::Insert(int i, const String& s) {
  FLines.insert(FLines.begin() + i, TLine{s, nullptr});
}

void TZMStringList::Delete(int i) {
  Release(FLines[size_t(i)].Object);
  FLines.erase(FLines.begin() + i);
}

void TZMStringList::Clear() {
  for (TLine& line : FLines) Release(line.Object);
  FLines.clear();
}

void TZMStringList::Assign(TZMStringList& source) {
  if (&source == this) return;
  Clear();
  FLines.reserve(source.FLines.size());
  for (TLine& line : source.FLines) {
    FLines.push_back({line.Text, line.Object});
    line.Object = nullptr;
  }
}

TZMListObject* TZMStringList::TakeObject(int i) {
  TZMListObject* obj = FLines[size_t(i)].Object;
  FLines[size_t(i)].Object = nullptr;
  return obj;
}

int TZMStringList::IndexOf(StringView s) const {
  for (size_t i = 0; i < FLines.size(); ++i)
    if (SameText(FLines[i].Text, s)) return int(i);
  return -1;
}

String TZMStringList::Text() const {
  String out;
  for (const TLine& line : FLines) {
    out += line.Text;
    out += u"\r\n";
  }
  return out;
}
