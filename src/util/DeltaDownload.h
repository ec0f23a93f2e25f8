// The delta download: a release fetched file by file, only what changed, each content checked
// against the release's signed manifest (update/DeltaManifest.h) before it is kept.
//
// For each file of the new version the cheapest checked way is taken: the installed file
// already has the new content (kept); a verified content from an interrupted download (stored);
// a listed patch from the installed content; the file's own entry of quillon.zip, fetched with
// an HTTP range request. A failed patch falls back to the entry; a failed entry, a server that
// ignores ranges, or a delta that would not fetch fewer bytes than the package, fall back to the
// full package, decided before anything of the delta is fetched where that can be known. Never
// the other way round: nothing loops.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "server/UDMServerOrvand.h"
#include "update/DeltaManifest.h"
#include "update/TrustedKeys.h"

namespace delta {

// Which way the bytes of this start's download came, for the updater's log.
struct TByteOrigins {
  int KeptFiles = 0, StoredFiles = 0, PatchedFiles = 0, RangedFiles = 0;
  int64_t KeptBytes = 0;    // file bytes already installed
  int64_t StoredBytes = 0;  // file bytes verified by an earlier start
  int64_t PatchBytes = 0;   // patch bytes received
  int64_t RangedBytes = 0;  // entry bytes received
  int64_t FullBytes = 0;    // full package bytes received
  bool Full = false;        // the full package was fetched
  String FullReason;        // why the delta was not used (empty: no manifest was tried)
  String Failures;          // the per-file failures met, "; " between them
  // "mantidos 1498 arquivos (...)": empty when nothing was recorded.
  String Text() const;
};

// This process's record (one download per start).
TByteOrigins& Origins();

// Prepares release `version` (whose package, `packageUrl`, is `packageSize` bytes) by delta into
// the program folder's delta folder. True when every new content is there and checked: the
// install phase takes the release from there and quillon.zip is not needed (a stale one is
// removed). False when the full package is to be fetched instead; Origins().FullReason says
// why. Transport failures and a proxy's login refusal leave as the package download's do.
bool PrepareDelta(TDMServerOrvand& module, const String& packageUrl,
                  const update::TTrustedKeys& keys, const String& version, int64_t packageSize);

// The names the install puts beside the user's own file as "<name>.novo" (the user's
// configuration stays): velmo.ini and the updater's own INI. A new content for one of them is
// compared with "<name>.novo".
bool IsSetAsideName(const String& manifestPath);

// The installed file that a manifest file stands for, in the program folder `folder`.
String InstalledPath(const String& folder, const update::TManifestFile& file);

// Removes the delta folder of the program folder (after an install, or when the full package
// was fetched instead).
void RemoveDeltaStore();

}  // namespace delta
