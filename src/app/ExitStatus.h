// The updater's exit statuses, one per outcome, so that whoever starts it can tell them apart
// (the README's table of tools lists them).
#pragma once

enum TExitStatus : int {
  kExitDone = 0,              // package downloaded and marked for install, or installed
  kExitDownloadFailed = 1,    // download failed; nothing changed
  kExitInstallFailed = 2,     // install failed and was undone; package kept for the next start
  kExitPackageRefused = 3,    // package refused (signature, older version); not installed
  kExitGaveUp = 4,            // third failed install of the same package: package removed
  kExitPackageMissing = 5,    // install phase without a package; the next start downloads
  kExitConfigUnwritable = 6,  // velmo.ini could not be written
  kExitAlreadyRunning = 7,    // another updater runs in this program folder
  kExitRecoveryFailed = 8,    // an install could not be undone (at a start after a crash, or
                              // a rollback that failed); nothing started, the next start repairs
  kExitOwnNames = 9,          // package names one of the updater's own files: refused, removed
  kExitProxyAuthentication = 10,  // the proxy asked for a login that no method satisfied
  kExitNotElevated = 11,          // the program folder cannot be written and the phase did not run
                                  // elevated (consent refused, or not possible); nothing changed
};
