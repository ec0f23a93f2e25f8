// The Windows edition the grid and window helpers see in this test binary. The helpers ask
// TUtil::isWindows10, which reads the product name of the system they run on; this binary
// defines it here so that each test chooses the edition (ScopedScreen in Fixtures.h).
#include "util/UUtils.h"

bool gTestIsWindows10 = false;

bool TUtil::isWindows10() { return gTestIsWindows10; }
