// quillon-proxy: writes the proxy settings into an updater's INI, the password in the scrambled
// form the updater reads (never in clear text):
//   quillon-proxy ARQUIVO.ini SERVIDOR [USUARIO]
// SERVIDOR is "host:port", a per-scheme list or "direto"; with USUARIO the password is read
// from the first line of the standard input (UTF-8).
#include <cstdio>
#include <iostream>
#include <string>

#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Console.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

int main(int argc, char** argv) {
  platform::UseUtf8Console();
  const std::vector<String> args = platform::ProgramArguments(argc, argv);
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr,
                 "usage: quillon-proxy ARQUIVO.ini SERVIDOR [USUARIO]   (the password on stdin)\n");
    return 2;
  }
  String password;
  if (args.size() == 3) {
    std::string line;
    std::getline(std::cin, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    password = FromUtf8(line);
  }
  try {
    TUtil::SetIni(u"Proxy", u"Servidor", args[1], args[0]);
    TUtil::SetIni(u"Proxy", u"Usuario", args.size() == 3 ? args[2] : String(), args[0]);
    TUtil::SetIni(u"Proxy", u"Senha",
                  args.size() == 3 ? servidor::ProxyPasswordForIni(password) : String(), args[0]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
