// `quillon-zip extract`: extracts an archive with the archive component.
#pragma once

#include <vector>

#include "core/String.h"

// args: the words after "extract". Answers the process exit code: Extract's result (the message
// id of the first error, 0 on success), or 2 for a usage error.
int ZipExtractCommand(const std::vector<String>& args);
