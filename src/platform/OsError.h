// Conversion of the OS's own error numbers to Windows system error codes, in one place.
#pragma once

namespace platform {

enum : int {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorWriteProtect = 19,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorFileTooLarge = 223,
  kErrorNoMoreFiles = 18,
  kErrorModNotFound = 126,
  kErrorProcNotFound = 127,
  kErrorBadExeFormat = 193,
  kErrorNoAssociation = 1155,
  kErrorCancelled = 1223,  // the user refused (a consent prompt)
};

// errno -> Windows code (POSIX build); GetLastError codes pass through on Windows.
int OsErrorToSystemCode(int osError);

}  // namespace platform
