// The version of an update package and the version installed. A package names its version in
// the trusted (signed) comment of its signature, "quillon <version>", as scripts/publish.sh
// writes it; the installed version is the one this updater last installed, recorded in its own
// INI (section Atualizacao, key VersaoInstalada), or else the file version of velmo.exe.
#pragma once

#include <string_view>

#include "core/String.h"

namespace pacote {

// The version named by a trusted comment "quillon <a.b.c.d> [key=value...]" (one to four
// numbers of at most nine digits each; see server/PackageComment.h). False when the comment
// names none.
bool VersionOfComment(std::string_view trustedComment, String& version);

// Compares two version texts number by number (missing numbers count as 0): negative, 0 or
// positive as `a` is lower than, equal to or higher than `b`. An empty text is lowest.
int CompareVersions(const String& a, const String& b);

// The installed version; empty when neither the record nor velmo.exe tells one.
String InstalledVersion();
// Records the version just installed. Throws Exception when the INI cannot be written.
void RecordInstalledVersion(const String& version);

// Why a package of version `offered` may not replace the installed one, or empty when it may:
// no version in its signature, or a version lower than the installed one (an equal one is a
// repair and allowed).
String RefusalReason(const String& offered, bool named);

}  // namespace pacote
