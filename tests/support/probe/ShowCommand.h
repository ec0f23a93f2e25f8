// The window show command the probe was started with, as the probe records it.
#pragma once

#include <optional>
#include <string>

// Windows: STARTUPINFO's show command as a number, or "default" when the starter gave none.
// Elsewhere there is no such thing: nothing.
std::optional<std::string> StartupShowCommand();
