// The drive an archive lies on. On POSIX systems every path counts as a fixed drive; removable
// disks with volume labels exist only on Windows.
#pragma once

#include <cstdint>

#include "core/String.h"

class TZMBody;

class TZMWorkDrive {
 public:
  explicit TZMWorkDrive(TZMBody& body) : FBody(body) {}
  void Clear();
  // Classifies the drive of a path.
  void SetDriveStr(const String& path);
  const String& DriveStr() const { return FDriveStr; }
  char16_t DriveLetter() const { return FDriveLetter; }
  // True unless the drive is a floppy or a CD-ROM drive.
  bool DriveIsFixed() const { return !FDriveIsFloppy && !FDriveIsCdRom; }
  bool DriveIsFloppy() const { return FDriveIsFloppy; }
  // True when the drive holds a disk (always for a path without a drive letter).
  bool HasMedia(bool UnformOk);
  const String& DiskName() const { return FDiskName; }
  void VolumeRefresh() {}

 private:
  TZMBody& FBody;
  String FDiskName;
  bool FDiskReadOnly = false;
  uint32_t FDiskSerial = 0;
  bool FDriveIsFloppy = false;
  bool FDriveIsCdRom = false;
  char16_t FDriveLetter = 0;
  String FDriveStr;
  int FDriveType = 0;
  uint32_t FVolumeSecSize = 512;
  uint32_t FVolumeSectorsPerCluster = 4;
};
