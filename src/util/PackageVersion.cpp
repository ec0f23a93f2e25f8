#include "util/PackageVersion.h"

#include <vector>

#include "core/Format.h"
#include "core/Text.h"
#include "server/PackageComment.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace pacote {

namespace {

const char16_t kSection[] = u"Atualizacao";
const char16_t kKey[] = u"VersaoInstalada";

// The numbers of a version text; false when it is not one to four numbers joined by points.
bool Numbers(StringView text, std::vector<uint64_t>& numbers) {
  numbers.clear();
  uint64_t n = 0;
  size_t digits = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      if (++digits > 9) return false;
      n = n * 10 + unsigned(text[i] - u'0');
    } else if (i == text.size() || text[i] == u'.') {
      if (digits == 0) return false;
      numbers.push_back(n);
      n = 0, digits = 0;
    } else {
      return false;
    }
  }
  return numbers.size() <= 4;
}

}  // namespace

bool VersionOfComment(std::string_view trustedComment, String& version) {
  TPackageComment comment;
  if (!ParsePackageComment(trustedComment, comment)) return false;
  version = FromUtf8(comment.Version);
  return true;
}

int CompareVersions(const String& a, const String& b) {
  std::vector<uint64_t> x, y;
  const bool okA = Numbers(a, x), okB = Numbers(b, y);
  if (!okA || !okB) return int(okA) - int(okB);
  x.resize(4), y.resize(4);
  for (size_t i = 0; i < 4; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

String InstalledVersion() {
  const String recorded = TUtil::GetIni(kSection, kKey, u"", servidor::OwnIni());
  if (!recorded.empty()) return recorded;
  return TUtil::FileVersion(u"velmo.exe");
}

void RecordInstalledVersion(const String& version) {
  TUtil::SetIni(kSection, kKey, version, servidor::OwnIni());
}

String RefusalReason(const String& offered, bool named) {
  if (!named)
    return u"a assinatura não informa a versão do pacote (comentário confiável \"quillon "
           u"<versão>\")";
  const String installed = InstalledVersion();
  if (!installed.empty() && CompareVersions(offered, installed) < 0)
    return Format(u"a versão %s do pacote é anterior à versão instalada %s", {offered, installed});
  return String();
}

}  // namespace pacote
