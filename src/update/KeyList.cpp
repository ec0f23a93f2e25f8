#include "update/KeyList.h"

#include <string>

#include "core/Format.h"
#include "core/Text.h"

namespace update {

namespace {

TKeyListVerdict Refuse(const String& reason) {
  TKeyListVerdict verdict;
  verdict.Reason = reason;
  return verdict;
}

}  // namespace

bool ParseKeyListComment(std::string_view comment, uint64_t& sequence) {
  constexpr std::string_view kWord = "chaves ";
  if (comment.substr(0, kWord.size()) != kWord) return false;
  const std::string_view rest = comment.substr(kWord.size());
  const size_t end = rest.find_first_of(" \t");
  const std::string_view digits = rest.substr(0, end);
  if (digits.empty() || digits.size() > 18) return false;
  sequence = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    sequence = sequence * 10 + uint64_t(c - '0');
  }
  return true;
}

TKeyListVerdict EvaluateKeyList(const TTrustedKeys& trusted, uint64_t storedSequence,
                                std::string_view listText, std::string_view sigText) {
  if (listText.size() > kMaxKeyListSize) return Refuse(u"lista de chaves grande demais");
  TMinisignSignature signature;
  TMinisignKey key;
  String error;
  if (!ParseMinisignSignature(sigText, signature, error) ||
      !SignerKey(trusted, signature, key, error))
    return Refuse(error);
  TMinisignVerifier verifier(signature, key);
  verifier.Update(listText.data(), listText.size());
  if (!verifier.Final(error)) return Refuse(error);

  uint64_t sequence = 0;
  if (!ParseKeyListComment(signature.TrustedComment, sequence))
    return Refuse(u"o comentário confiável da lista não é \"chaves <número>\"");
  if (sequence < storedSequence)
    return Refuse(Format(u"a lista %d é anterior à lista %d já adotada",
                         {int64_t(sequence), int64_t(storedSequence)}));
  TKeyListVerdict verdict;
  verdict.Sequence = sequence;
  if (sequence == storedSequence) {
    verdict.Outcome = TKeyListVerdict::TOutcome::Current;
    return verdict;
  }
  TTrustedKeys listed;
  if (!listed.Parse(FromUtf8(std::string(listText)), error))
    return Refuse(u"lista de chaves inválida: " + error);
  verdict.Outcome = TKeyListVerdict::TOutcome::Adopt;
  verdict.Keys = listed.Text();
  return verdict;
}

}  // namespace update
