// The server settings of the running executable's own INI (its path with ".ini"), section
// Servidor, read afresh at each use. Addresses fall back to the build-time defaults.
#pragma once

#include "core/String.h"

class TDMServerOrvand;

namespace servidor {

String OwnIni();          // the running executable's own INI file
String Download();        // key Download: base address of the download server, no trailing "/"
String Web();             // key Web: base address of the maker's web server, no trailing "/"
String IpLocal();         // key IpLocal: the fixed address of the maker's server
String CertificadosCA();  // key CertificadosCA: extra trusted roots (PEM); empty = none.
                          // A name without a folder is taken from the program folder.
String ChavePublica();    // key ChavePublica: the minisign public key (base64 line); no default

// Applies the settings a request needs (the extra trusted roots) to a server module.
void Configure(TDMServerOrvand& module);

}  // namespace servidor
