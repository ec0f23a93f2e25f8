#include "server/ServerDefaults.h"

#include "core/Text.h"

String DefaultDownloadServer() { return FromUtf8(QUILLON_DEFAULT_DOWNLOAD); }
String DefaultWebServer() { return FromUtf8(QUILLON_DEFAULT_WEB); }
String DefaultIpLocal() { return FromUtf8(QUILLON_DEFAULT_IPLOCAL); }
