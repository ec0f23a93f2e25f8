// Drive classification.
#include "archive/ZMWorkDrive.h"

void TZMWorkDrive::Clear() {
  FDiskName.clear();
  FDiskReadOnly = false;
  FDiskSerial = 0;
  FDriveIsFloppy = false;
  FDriveIsCdRom = false;
  FDriveLetter = 0;
  FDriveStr.clear();
  FDriveType = 0;
  FVolumeSecSize = 512;
  FVolumeSectorsPerCluster = 4;
}

// A path with a drive letter ("X:") names that drive; stream placeholders ("<"), network
// shares ("\\" or "//") and POSIX paths have none and count as fixed. This platform offers no
// drive types, so a lettered drive counts as fixed too.
void TZMWorkDrive::SetDriveStr(const String& path) {
  Clear();
  if (path.empty() || path[0] == u'<') return;
  if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && path[1] == path[0]) return;
  if (path.size() >= 2 && path[1] == u':') {
    char16_t letter = path[0];
    if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - 0x20);
    if (letter >= u'A' && letter <= u'Z') {
      FDriveLetter = letter;
      FDriveStr = String(1, letter) + u":\\";
    }
  }
}

bool TZMWorkDrive::HasMedia(bool) { return true; }
