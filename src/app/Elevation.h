// Elevation for protected program folders. Where the program folder was installed by an
// administrator (C:\Program Files\...), the user's own updater may not write it. Before a phase
// writes anything (and before it takes its lock) the updater finds out whether it can write
// what the phase writes; when it cannot and is not elevated, it starts a copy of itself with
// the administrator's rights (Windows asks the user for consent), waits for it and ends with
// its status. The elevated copy runs the phase and never starts the main application: it tells
// the waiting copy to start it, so the main application never runs with administrator rights.
#pragma once

#include <cstdint>
#include <vector>

#include "core/String.h"
#include "platform/Env.h"

namespace elevation {

// The one argument the elevated copy is started with. It only makes the copy leave the start
// of the main application to its caller and ask for no elevation itself: nothing it grants.
inline constexpr char16_t kElevatedCopyArgument[] = u"/elevado";

// Added to the elevated copy's exit status when the main application is due: the waiting copy
// starts it and ends with the status without the flag.
inline constexpr uint32_t kMainApplicationDue = 0x100;

// True when the program's arguments (without the program's own name) are those of the elevated
// copy.
bool IsElevatedCopy(const std::vector<String>& arguments);

// The elevated copy's exit code for a run that ended with `status`, the main application due or
// not; and the way back in the waiting copy. A code that is not one of ours (a crash) is passed
// on as it is, with nothing started.
uint32_t ElevatedCopyExitCode(int status, bool mainApplicationDue);
int StatusOfElevatedCopy(uint32_t exitCode, bool& mainApplicationDue);

// What a phase cannot write: the path and the system error, or an empty path when it can
// write all it needs.
struct TWriteCheck {
  String Path;
  int Error = 0;
  bool Writable() const { return Path.empty(); }
};

// Checks, in the program folder `folder` (with its trailing separator), what a phase writes:
// the folder itself (a file created, replaced and deleted), velmo.ini, the package and its
// companions, the lock and the journal when they exist; the install phase also the updater's
// own INI `ownIni` and every existing file the package names in `packageNames` (stored names,
// either separator) with the folders that hold them. Names that climb out of the folder are
// not the install's to write and are not looked at.
TWriteCheck CheckPhaseWritable(bool install, const String& folder, const String& ownIni,
                               const std::vector<String>& packageNames);

// The names the package file lists (its central directory), or none when it cannot be read:
// the install refuses such a package itself.
std::vector<String> PackageNames(const String& package);

// The version the download server offers now: the signed comment of the package's published
// signature, checked against the trusted key. Throws Exception with the reason the download
// itself would give (transport, status, signature, an older version).
String OfferedRelease();

// The release a download phase last asked elevation for in the program folder `folder`, as
// remembered in the user's own state folder (empty when none), and the remembering of it.
// Remembering is best effort: a state folder that cannot be written only means asking again.
String AskedRelease(const String& folder);
void RememberAskedRelease(const String& folder, const String& version);

// The text shown when the phase cannot write `check.Path` and runs without elevation: the
// user refused (`refused`), or elevation was not possible (`error`, a system error code).
String NotElevatedMessage(const TWriteCheck& check, bool refused, int error);

// A test switch for systems that do not enforce folder permissions (Wine): when the
// environment variable QUILLON_TEST_UNWRITABLE names the program folder and that folder holds
// the file ".quillon-test-unwritable", the program folder cannot be written and the process is
// not elevated. An ordinary user cannot put a file into a protected folder, so the switch
// cannot make a user's updater ask for elevation in the field. The elevated copy never honours
// it.
class TUnwritableForTests : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // True when the switch is set for the program folder `folder`.
  static bool Requested(platform::Env& env, const String& folder);
  int CheckFolderWrite(const String&) override;
  bool IsElevated() override { return false; }
};

}  // namespace elevation
