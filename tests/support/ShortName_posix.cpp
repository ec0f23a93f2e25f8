#include "ShortName.h"

namespace testing_support {

String ShortName(const String&) { return String(); }

}  // namespace testing_support
