// String lists whose lines may carry an object: the file specification lists and the problem
// list of the archive component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/String.h"

class TZMStream;

// An object attached to a line. A problem record, or an object marked as owned by the list, is
// freed with its line; other objects (a caller's stream) stay their owner's.
class TZMListObject {
 public:
  virtual ~TZMListObject() = default;
  virtual bool OwnedByList() const { return true; }
};

// A caller's stream attached to a specification line (entries selected by that line are
// written into it). The list never frees the stream.
class TZMStreamRef : public TZMListObject {
 public:
  explicit TZMStreamRef(TZMStream* stream) : FStream(stream) {}
  TZMStream* Stream() const { return FStream; }

 private:
  TZMStream* FStream;
};

// The lines are kept one after another in blocks of text, one byte per UTF-16 unit while every
// unit of the list is below 0x100 (two bytes once one is not), with each line's end in a 32-bit
// table: a list of a few hundred thousand names (the names an extraction wrote) costs about its
// text, not an allocated string per line, and grows without copying what it holds. Objects take
// room only once one is set.
class TZMStringList {
 public:
  TZMStringList() = default;
  ~TZMStringList();
  TZMStringList(const TZMStringList&) = delete;
  TZMStringList& operator=(const TZMStringList&) = delete;

  int Count() const { return int(FEnds.size()); }
  String operator[](int i) const { return Strings(i); }
  String Strings(int i) const;
  void SetStrings(int i, const String& s);
  TZMListObject* Objects(int i) const {
    return size_t(i) < FObjects.size() ? FObjects[size_t(i)] : nullptr;
  }
  // Attaches an object (replacing, and freeing when owned, the previous one).
  void SetObject(int i, TZMListObject* obj);
  int Add(const String& s) { return AddObject(s, nullptr); }
  int AddObject(const String& s, TZMListObject* obj);
  void Insert(int i, const String& s);
  // Frees an attached object that the list owns.
  void Delete(int i);
  void Clear();
  // Copies the lines and moves their objects: this list takes them over and the source's
  // object slots become empty.
  void Assign(TZMStringList& source);
  // Takes over the lines and objects of `source`, which is left empty.
  void TakeOver(TZMStringList& source);
  // Detaches an object without freeing it; the caller takes it over.
  TZMListObject* TakeObject(int i);
  int IndexOf(StringView s) const;  // case-insensitive (ASCII and Latin-1)
  // Lines joined with CR LF.
  String Text() const;

 private:
  // Each line lies within one block: a line placed at `at` ends at `at` + its length. Block b
  // covers the units [b * kBlockUnits, (b + 1) * kBlockUnits); a line that does not fit in
  // what is left of a block starts the next one, and a longer line takes a block for itself
  // (so a block's text may run past its share of the units).
  static constexpr uint32_t kBlockUnits = 32 * 1024;
  static void Release(TZMListObject* obj);
  // Where line i starts (the previous end, or the next block's start when it did not fit).
  size_t Begin(int i) const;
  // Appends a line's text; answers its end.
  uint32_t Append(StringView s);
  // Rebuilds the list from `lines` (after a change in the middle).
  void Rebuild(const std::vector<String>& lines);
  std::vector<String> AllLines() const;
  // Makes the text two bytes per unit when `s` needs it.
  void WidenFor(StringView s);

  std::vector<std::string> FBlocks;  // the units: one byte each, or two (low byte first)
  bool FWide = false;
  std::vector<uint32_t> FEnds;           // each line's end, in units
  std::vector<TZMListObject*> FObjects;  // empty until an object is set; else one per line
};
