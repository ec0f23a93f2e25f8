// The updater's exit statuses, one per outcome, so that whoever starts it can tell them apart
// (the README's table of tools lists them).
#pragma once

enum TExitStatus : int {
  kExitDone = 0,                 // package downloaded and marked for install, or installed
  kExitDownloadFailed = 1,       // download failed; nothing changed
  kExitInstallFailed = 2,        // install failed and was undone; package kept for the next start
  kExitPackageRefused = 3,       // package refused (signature, older version); not installed
  kExitGaveUp = 4,               // third failed install of the same package: package removed
  kExitPackageMissing = 5,       // install phase without a package; the next start downloads
  kExitConfigUnwritable = 6,     // velmo.ini could not be written
  kExitAlreadyRunning = 7,       // another updater runs in this program folder
  kExitRecoveryFailed = 8,       // an interrupted install could not be undone; nothing started
  kExitProxyAuthentication = 9,  // the proxy asked for a login that no method satisfied
};
