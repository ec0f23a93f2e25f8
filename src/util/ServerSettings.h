// The server settings of the running executable's own INI (its path with ".ini"), section
// Servidor, read afresh at each use. Addresses fall back to the build-time defaults.
#pragma once

#include "core/String.h"
#include "server/ProxyRoutes.h"

class TDMServerOrvand;

namespace servidor {

String OwnIni();          // the running executable's own INI file
String Download();        // key Download: base address of the download server, no trailing "/"
String Web();             // key Web: base address of the maker's web server, no trailing "/"
String IpLocal();         // key IpLocal: the fixed address of the maker's server
String CertificadosCA();  // key CertificadosCA: extra trusted roots (PEM); empty = none.
                          // A name without a folder is taken from the program folder.
String ChavePublica();    // key ChavePublica: the minisign public key (base64 line); no default

// Section Proxy: Servidor ("host:port", a per-scheme list, or "direto"), Usuario, Senha
// (see below; answered in clear), Excecoes (hosts that go direct).
proxy::TProxyConfig Proxy();
// The form of the proxy password in the INI: the code units of TUtil::EncryptStr's scrambled
// text as four hexadecimal digits each, so that any password survives an INI file in the
// ANSI code page. ProxyPasswordFromIni answers the empty text for a value not of that form.
String ProxyPasswordForIni(const String& password);
String ProxyPasswordFromIni(const String& text);

// Applies the settings a request needs (the extra trusted roots, the proxy) to a server module.
void Configure(TDMServerOrvand& module);

}  // namespace servidor
