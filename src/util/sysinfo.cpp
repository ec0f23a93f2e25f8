// System information: what the computer is and where its standard folders are. Every answer
// comes from the platform layer (platform/Env.h), asked afresh on each call.
#include "core/String.h"
#include "platform/Env.h"
#include "util/UUtils.h"

namespace {

platform::Env& Os() { return platform::Env::Default(); }

}  // namespace

String TUtil::InfoCPU() { return Os().ProcessorName(); }

String TUtil::Versao_windows() {
  String name, version;
  Os().OsProduct(name, version);
  return name + u" (version " + version + u")";
}

bool TUtil::isWindows10() {
  String text;
  for (char16_t c : LowerCase(Versao_windows()))
    if (c != u' ') text += c;
  return text.find(u"windows10") != String::npos || text.find(u"windows8") != String::npos;
}

bool TUtil::isRemoto() { return true; }

String TUtil::RetornaIP() { return Os().FirstIPv4(); }

String TUtil::RetornaHostName() {
  // A computer's NetBIOS name has at most 15 characters.
  return Os().HostName().substr(0, 15);
}

bool TUtil::IsConnectedToInternet() { return Os().InternetConnected(); }

String TUtil::GetMeusDocs() { return Os().SystemFolder(platform::Env::TSystemFolder::Documents); }

String TUtil::GetSysDir() { return Os().SystemFolder(platform::Env::TSystemFolder::System); }

String TUtil::GetTemporaryDir() { return Os().TempFolder(); }

String TUtil::GetWinDir() { return Os().SystemFolder(platform::Env::TSystemFolder::Windows); }

char16_t TUtil::GetWindowsDrive() {
  const String folder = GetWinDir();
  return folder.empty() ? u'\0' : folder[0];
}

char16_t TUtil::obterLetraDriveAtual() {
  const String folder = Os().CurrentFolder();
  return folder.empty() ? u'\0' : folder[0];
}

String TUtil::SerialNum(String FDrive) {
  // For display and support only: any failure answers "0".
  try {
    uint32_t serial = 0;
    if (Os().VolumeSerial(FDrive + u":\\", serial) != 0) return u"0";
    return IntToHex(serial, 8);
  } catch (...) {
    return u"0";
  }
}
