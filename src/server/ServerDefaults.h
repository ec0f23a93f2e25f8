// Build-time defaults of the server settings (CMake cache variables QUILLON_DEFAULT_*), used
// when the executable's own INI (section Servidor) does not name them.
#pragma once

#include "core/String.h"

String DefaultDownloadServer();  // base address of the download server
String DefaultWebServer();       // base address of the maker's web server
String DefaultIpLocal();         // the fixed address GetDomainLocal answers
