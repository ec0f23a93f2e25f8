// Configuration: one value at a time from and to INI files shared with the main application.
#include "core/Exception.h"
#include "core/Format.h"
#include "platform/FileUtil.h"
#include "util/IniFile.h"
#include "util/UUtils.h"

String TUtil::GetIni(String sSessao, String sVariavel, String sValor, String sArquivo) {
  std::string bytes;
  if (platform::ReadWholeFile(sArquivo, bytes) != 0) return sValor;
  String value;
  return TIniImage::FromBytes(bytes).Read(sSessao, sVariavel, value) ? value : sValor;
}

void TUtil::SetIni(String sSessao, String sVariavel, String sValor, String sArquivo) {
  std::string bytes;
  TIniImage image;
  const int readError = platform::ReadWholeFile(sArquivo, bytes);
  if (readError == 0)
    image = TIniImage::FromBytes(bytes);
  else if (readError != 2)  // a file that exists but cannot be read is not replaced
    throw Exception(Format(u"Unable to write to %s", {sArquivo}));
  image.Write(sSessao, sVariavel, sValor);
  if (platform::WriteFileAtomically(sArquivo, image.ToBytes()) != 0)
    throw Exception(Format(u"Unable to write to %s", {sArquivo}));
}
