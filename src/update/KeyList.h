// The signed key list that moves updaters from one signing key to the next. The publisher puts
// "download/chaves.txt" (one public key a line: the base64 line of a minisign ".pub" file) and
// its signature "download/chaves.txt.minisig" (trusted comment "chaves <sequence number>") beside
// the package. An updater adopts a list only when it is signed by a key it trusts now and its
// number is higher than that of the list it adopted last; once adopted, the list's keys are the
// only trusted ones, so a key left out of it is no longer trusted.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/String.h"
#include "update/TrustedKeys.h"

namespace update {

// The largest key list read.
constexpr size_t kMaxKeyListSize = 64 << 10;

// The sequence number of a key list's trusted comment "chaves <number>" (1 to 18 digits; further
// words ignored). False when the comment is not one.
bool ParseKeyListComment(std::string_view comment, uint64_t& sequence);

struct TKeyListVerdict {
  enum class TOutcome {
    Adopt,    // Keys and Sequence replace the stored ones
    Current,  // the list adopted last (same number): nothing to do
    Refused,  // Reason says why; the stored keys stay as they are
  };
  TOutcome Outcome = TOutcome::Refused;
  String Keys;  // ChavePublica's new text (Adopt)
  uint64_t Sequence = 0;
  String Reason;
};

// Decides on a published list `listText` with signature `sigText`, for an updater that trusts
// `trusted` and last adopted list number `storedSequence` (0: none). Nothing in the list is read
// before its signature by a trusted key has checked out.
TKeyListVerdict EvaluateKeyList(const TTrustedKeys& trusted, uint64_t storedSequence,
                                std::string_view listText, std::string_view sigText);

}  // namespace update
