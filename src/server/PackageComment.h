// The trusted (signed) comment of an update package's signature, as scripts/publish.sh writes
// it: "quillon <version>", then words "key=value" (or a bare word) separated by blanks. The
// words say more about the package (its exact size today; later releases add more); a word
// this updater does not know is ignored, so that older updaters take newer packages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct TPackageComment {
  std::string Version;  // one to four numbers of at most nine digits, joined by points
  // Every word after the version: key -> value ("" for a bare word). The first of a repeated
  // key counts.
  std::map<std::string, std::string> Words;
  // Word "size": the package's exact size in bytes; -1 when the comment does not give it.
  int64_t Size = -1;
  // Word "rollout": the percentage of clients that take the release now, 0 to 100 (0 stops a
  // rollout); 100 when the comment does not give it.
  int Rollout = 100;
  // Bare word "critical": every client takes the release now, whatever the rollout.
  bool Critical = false;
  // The first word this updater knows whose value it cannot take ("rollout=150"), when the
  // parse failed on one.
  std::string Invalid;
};

// Parses `text`. False when it does not start with "quillon " and a version, or when a word
// this updater knows has a value it cannot take (a size that is not a plain number, a rollout
// that is not a number from 0 to 100, "critical" with a value).
bool ParsePackageComment(std::string_view text, TPackageComment& comment);
