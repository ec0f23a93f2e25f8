#include "server/Traffic.h"

TTraffic& Traffic() {
  static TTraffic traffic;
  return traffic;
}
