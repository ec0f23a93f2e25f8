// The current folder of the process and of every drive, taken when an operation starts, to turn
// a base folder into an absolute one.
#pragma once

#include <map>

#include "core/String.h"

class TZMDriveFolders {
 public:
  // Takes the process's current folder (and, where the platform has drives, its drive's).
  TZMDriveFolders();
  // Turns FileSpec into an absolute Windows-form path in FullPath: "X:\..." and "\\?\X:\..."
  // as they are, "X:name" joined to that drive's current folder, "\name" on the current
  // folder's drive, a plain name or ".\" joined to the current folder, "\\server\share..." as a
  // network name. Then checked with CleanPath (lenient). Answers the CleanPath status (2 =
  // wildcards) or a negative code with id 26.
  int ExpandPath(String& FullPath, const String& FileSpec);

  const String& CurrentFolder() const { return FCurrent; }

 private:
  int Expand(String& FullPath, const String& FileSpec) const;

  String FCurrent;                     // Windows form, with trailing backslash
  std::map<char16_t, String> FDrives;  // upper-case letter -> its current folder
  // The last spec expanded and its answer: an extraction asks for its base folder once per
  // entry, and the answer depends on nothing else.
  bool FHasLast = false;
  String FLastSpec, FLastFull;
  int FLastStatus = 0;
};
