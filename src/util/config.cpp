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

namespace {

// A line break would end the entry and start lines of the caller's choosing (new keys, new
// sections); a NUL ends the text for the system's profile routines.
bool BreaksTheLine(StringView text) {
  for (char16_t c : text)
    if (c == u'\r' || c == u'\n' || c == u'\0') return true;
  return false;
}

// A name that would read back as another kind of line: a "]" ends a section's name early (the
// rest is dropped, so "Servidor]x" reads as section "Servidor"); an "=" in a key moves the
// rest of the key into the value; a key that starts with "[" reads as a section and one that
// starts with ";" as a comment.
bool ReadsAsAnotherLine(StringView section, StringView key) {
  if (section.find(u']') != StringView::npos || key.find(u'=') != StringView::npos) return true;
  const size_t first = key.find_first_not_of(u" \t");
  return first != StringView::npos && (key[first] == u'[' || key[first] == u';');
}

}  // namespace

void TUtil::SetIni(String sSessao, String sVariavel, String sValor, String sArquivo) {
  // Refused before the file is touched: the file stays exactly as it was.
  if (BreaksTheLine(sSessao) || BreaksTheLine(sVariavel) || BreaksTheLine(sValor))
    throw Exception(
        Format(u"Unable to write to %s: a section, key or value cannot hold a line "
               u"break or a NUL character",
               {sArquivo}));
  if (ReadsAsAnotherLine(sSessao, sVariavel))
    throw Exception(
        Format(u"Unable to write to %s: a section name cannot hold \"]\", and a key "
               u"cannot hold \"=\" nor start with \"[\" or \";\"",
               {sArquivo}));
  std::string bytes;
  TIniImage image;
  const int readError = platform::ReadWholeFile(sArquivo, bytes);
  if (readError == 0)
    image = TIniImage::FromBytes(bytes);
  else if (readError != 2)  // a file that exists but cannot be read is not replaced
    throw Exception(Format(u"Unable to write to %s", {sArquivo}));
  // A file in the ANSI code page would store "?" for what it cannot hold: refused instead.
  if (!image.CanHold(sSessao) || !image.CanHold(sVariavel) || !image.CanHold(sValor))
    throw Exception(
        Format(u"Unable to write to %s: the file's code page (Windows-1252) cannot hold the text",
               {sArquivo}));
  image.Write(sSessao, sVariavel, sValor);
  if (platform::WriteFileAtomically(sArquivo, image.ToBytes()) != 0)
    throw Exception(Format(u"Unable to write to %s", {sArquivo}));
}
