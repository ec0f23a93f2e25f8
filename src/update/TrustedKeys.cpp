#include "update/TrustedKeys.h"

#include "core/Format.h"

namespace update {

bool TTrustedKeys::Parse(StringView text, String& error) {
  FKeys.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u";\r\n", start);
    if (end == StringView::npos) end = text.size();
    const String item = Trim(text.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    TEntry entry;
    if (!ParseMinisignKey(item, entry.Key, error)) {
      error += Format(u" (%s)", {item});
      return false;
    }
    entry.Line = item;
    if (const TMinisignKey* known = Find(entry.Key.KeyId)) {
      if (known->PublicKey == entry.Key.PublicKey) continue;  // the same key: counted once
      error = Format(u"Duas chaves públicas diferentes com a mesma identificação %s",
                     {MinisignKeyIdText(entry.Key.KeyId)});
      return false;
    }
    FKeys.push_back(std::move(entry));
  }
  if (FKeys.empty()) {
    error = u"Chave pública de verificação das atualizações não configurada";
    return false;
  }
  return true;
}

const TMinisignKey* TTrustedKeys::Find(const std::array<uint8_t, 8>& id) const {
  for (const TEntry& entry : FKeys)
    if (entry.Key.KeyId == id) return &entry.Key;
  return nullptr;
}

String TTrustedKeys::Text() const {
  String text;
  for (const TEntry& entry : FKeys) text += (text.empty() ? u"" : u";") + entry.Line;
  return text;
}

bool SignerKey(const TTrustedKeys& keys, const TMinisignSignature& signature, TMinisignKey& key,
               String& error) {
  const TMinisignKey* found = keys.Find(signature.KeyId);
  if (!found) {
    error = Format(
        u"Assinatura feita com outra chave (chave %s, que não está entre as chaves "
        u"confiáveis de ChavePublica)",
        {MinisignKeyIdText(signature.KeyId)});
    return false;
  }
  key = *found;
  return true;
}

bool VerifyOpenFile(platform::TFileHandle& file, std::string_view sigText, StringView trustedKeys,
                    TMinisignSignature& signature, String& error) {
  TTrustedKeys keys;
  TMinisignKey key;
  return keys.Parse(trustedKeys, error) && ParseMinisignSignature(sigText, signature, error) &&
         SignerKey(keys, signature, key, error) && ::VerifyOpenFile(file, signature, key, error);
}

}  // namespace update
