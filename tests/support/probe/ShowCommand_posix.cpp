#include "ShowCommand.h"

std::optional<std::string> StartupShowCommand() { return std::nullopt; }
