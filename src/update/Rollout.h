// Phased rollout, decided on each client so that it works from static hosting. A package's
// signed comment may carry "rollout=<0-100>" (the percentage of clients that take it now;
// without the word, all) and "critical" (every client takes it now). Each client keeps a random
// identifier made once; it takes a release when a hash of (identifier, version) falls under the
// percentage, so the same client gets the same answer at every start for the same release, a
// widened rollout keeps the clients it already had, and each release draws its own clients.
#pragma once

#include "core/String.h"

namespace update {

// A new random identifier: 32 hex digits from the system's random source. Throws Exception
// when that source fails.
String NewIdentifier();
// True for a text NewIdentifier could have made.
bool IsIdentifier(StringView text);

// The client's place for a release, 0 to 9999: the first 8 bytes of SHA-256 of
// identifier "\n" version, read as a big-endian number, modulo 10000.
int RolloutPlace(StringView identifier, StringView version);

// True when the client takes the release now: `critical`, or its place is under `percent`
// (0 to 100) hundredths of 10000.
bool InRollout(StringView identifier, StringView version, int percent, bool critical);

}  // namespace update
