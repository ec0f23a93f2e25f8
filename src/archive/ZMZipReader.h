// The archive object: opens an archive and loads its directory.
#pragma once

#include "archive/ZMZipDirectory.h"

class TZMZipReader : public TZMZipDirectory {
 public:
  using TZMZipDirectory::TZMZipDirectory;

  // Opens the archive named by ArchiveName (or the stream set with SetStream), reads the end
  // records and, unless EOConly or NoLoad, the central directory. 0 or a positive warning set
  // on success, a negative code on failure.
  int OpenZip(bool EOConly, bool NoLoad);
  // Multi-part name analysis: finds the parts of an archive that did not open. 0 or warning
  // bits when an archive was opened, else a negative code.
  int PossibleBase(const String& FName, const String& RequestedName);

 private:
  int OpenEOCWithSearch(bool EOConly);
  // Probes X001.zip, X002.zip, ... for the part holding the end record.
  int SearchNumbered(const String& base, const String& ext, String& found);
};
