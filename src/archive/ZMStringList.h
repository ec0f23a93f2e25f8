// String lists whose lines may carry an object: the file specification lists and the problem
// list of the archive component.
#pragma once

#include <memory>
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

class TZMStringList {
 public:
  TZMStringList() = default;
  ~TZMStringList();
  TZMStringList(const TZMStringList&) = delete;
  TZMStringList& operator=(const TZMStringList&) = delete;

  int Count() const { return int(FLines.size()); }
  const String& operator[](int i) const { return FLines[size_t(i)].Text; }
  const String& Strings(int i) const { return FLines[size_t(i)].Text; }
  void SetStrings(int i, const String& s) { FLines[size_t(i)].Text = s; }
  TZMListObject* Objects(int i) const { return FLines[size_t(i)].Object; }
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
  // Detaches an object without freeing it; the caller takes it over.
  TZMListObject* TakeObject(int i);
  int IndexOf(StringView s) const;  // case-insensitive (ASCII and Latin-1)
  // Lines joined with CR LF.
  String Text() const;

 private:
  struct TLine {
    String Text;
    TZMListObject* Object = nullptr;
  };
  static void Release(TZMListObject* obj);
  std::vector<TLine> FLines;
};
