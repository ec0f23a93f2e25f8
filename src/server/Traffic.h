// What the requests of this process have received so far and which way they went, for the
// updater's log. Updated by every request of TDMServerOrvand; used from one thread.
#pragma once

#include <cstdint>

#include "core/String.h"

struct TTraffic {
  uint64_t BodyBytes = 0;  // bytes of answer bodies received (redirect bodies not counted)
  String Route;            // the way the last request that reached a server went (Describe())
};

// The process's tally; a run resets it with Traffic() = {}.
TTraffic& Traffic();
