/*
 * Runs update::EvaluateKeyList and update::ParseKeyListComment against lists signed with real
 * minisign keys. The main test walks one store through twelve offers in a fixed order: each step
 * starts from the keys and the number that earlier steps left, so a step cannot be moved or
 * dropped alone. An adopted verdict replaces both fields of the store. After each step the stored
 * text, and whether packages by A and by B are accepted, are compared with the table. The second
 * test covers the comment parser alone, with no signing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SigningKeys.h"
#include "core/Text.h"
#include "update/KeyList.h"

using namespace update_test;
using TOutcome = update::TKeyListVerdict::TOutcome;

namespace {

// What an updater keeps: its trusted keys (ChavePublica) and the number of the list it adopted
// last.
struct TStore {
  std::string Keys;
  uint64_t Sequence = 0;

  // The stored text is parsed anew for each offer, so the verdict depends only on Keys and
  // Sequence. Current and Refused both leave the two fields as they were.
  update::TKeyListVerdict Offer(const std::string& list, const std::string& signature) {
    update::TTrustedKeys trusted;
    String error;
    EXPECT_TRUE(trusted.Parse(FromUtf8(Keys), error));
    const update::TKeyListVerdict verdict =
        update::EvaluateKeyList(trusted, Sequence, list, signature);
    // Keys and number have to move together. The later offer of list 1 signed by B, a trusted key
    // by then, is refused only because Sequence has already reached 2.
    if (verdict.Outcome == TOutcome::Adopt) {
      Keys = ToUtf8(verdict.Keys);
      Sequence = verdict.Sequence;
    }
    return verdict;
  }
  // Whether a package signed by `signer` is accepted now.
  bool Accepts(const TKeyPair& signer) {
    update::TTrustedKeys trusted;
    String error;
    TMinisignSignature signature;
    TMinisignKey key;
    // The chain stops at the first failure: the stored keys must parse, then the signature, then
    // its signer must be among the keys. SignerKey is not given the package text, so this tests
    // trust in the signer and not the content.
    return trusted.Parse(FromUtf8(Keys), error) &&
           ParseMinisignSignature(Sign("package", signer, "quillon 2.0.0.0"), signature, error) &&
           update::SignerKey(trusted, signature, key, error);
  }
};

std::string Lines(std::initializer_list<const TKeyPair*> keys) {
  std::string text;
  // The last key also ends with a newline, so lists can be joined as they are: listB + listB is a
  // valid list that names B twice.
  for (const TKeyPair* k : keys) text += k->Public + "\n";
  return text;
}

// Rotation from key A to key B, step by step on one store: each published list is offered, and
// every refused one must leave the store exactly as it was.
TEST(KeyList, RotationFromOneKeyToTheNextAndTheListsThatMustBeRefused) {
  const TKeyPair &a = KeyA(), &b = KeyB(), &c = KeyC();
  const std::string listAB = Lines({&a, &b}), listB = Lines({&b});
  const struct {
    const char* Name;
    std::string List, Signature;
    TOutcome Outcome;
    const char* Reason;     // start of the reason of a refusal
    // Stored keys are joined by ";" although a list has one per line, and a repeated key is kept
    // once: listB + listB leaves B's line alone.
    std::string KeysAfter;  // ChavePublica after the step
    bool AcceptsA, AcceptsB;
  } steps[] = {
      {"list 1 by A adds B", listAB, Sign(listAB, a, "chaves 1"), TOutcome::Adopt, "",
       a.Public + ";" + b.Public, true, true},
      {"the same list again", listAB, Sign(listAB, a, "chaves 1"), TOutcome::Current, "",
       a.Public + ";" + b.Public, true, true},
      {"list by an untrusted key", Lines({&c}), Sign(Lines({&c}), c, "chaves 5"), TOutcome::Refused,
       "Assinatura feita com outra chave (chave ", a.Public + ";" + b.Public, true, true},
      {"list changed after signing", Lines({&c}), Sign(listB, b, "chaves 5"), TOutcome::Refused,
       "A assinatura não confere com o arquivo", a.Public + ";" + b.Public, true, true},
      {"number edited without re-signing", listB,
       EditComment(Sign(listB, b, "chaves 1"), "chaves 9"), TOutcome::Refused,
       "A assinatura do comentário confiável não confere", a.Public + ";" + b.Public, true, true},
      {"not a key list's comment", listB, Sign(listB, b, "quillon 9.0.0.0"), TOutcome::Refused,
       "o comentário confiável da lista não é", a.Public + ";" + b.Public, true, true},
      {"a line that is not a key", listB + "RWQlixo\n", Sign(listB + "RWQlixo\n", b, "chaves 3"),
       TOutcome::Refused, "lista de chaves inválida", a.Public + ";" + b.Public, true, true},
      {"list 2 by B drops A, B listed twice", listB + listB, Sign(listB + listB, b, "chaves 2"),
       TOutcome::Adopt, "", b.Public, false, true},
      {"older list 1, now by trusted B", listAB, Sign(listAB, b, "chaves 1"), TOutcome::Refused,
       "a lista 1 é anterior à lista 2 já adotada", b.Public, false, true},
      {"A's list 3 after A was dropped", listAB, Sign(listAB, a, "chaves 3"), TOutcome::Refused,
       "Assinatura feita com outra chave (chave ", b.Public, false, true},
      {"malformed signature", listAB, "untrusted comment: x\nRWQ\n", TOutcome::Refused,
       "Assinatura em formato inválido", b.Public, false, true},
      {"list 3 by B brings C", Lines({&b, &c}), Sign(Lines({&b, &c}), b, "chaves 3 por rotina"),
       TOutcome::Adopt, "", b.Public + ";" + c.Public, false, true},
  };
  TStore store{a.Public, 0};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    const update::TKeyListVerdict verdict = store.Offer(s.List, s.Signature);
    EXPECT_EQ(int(verdict.Outcome), int(s.Outcome)) << ToUtf8(verdict.Reason);
    if (s.Outcome == TOutcome::Refused) {
      // rfind from position 0 can match only at the start, so a result of 0 means that the reason
      // begins with the expected text. What follows, such as a key id, is not compared.
      EXPECT_EQ(ToUtf8(verdict.Reason).rfind(s.Reason, 0), 0u) << ToUtf8(verdict.Reason);
    }
    EXPECT_EQ(store.Keys, s.KeysAfter);
    EXPECT_EQ(store.Accepts(a), s.AcceptsA);
    EXPECT_EQ(store.Accepts(b), s.AcceptsB);
  }
  // Only lists 1, 2 and 3 were adopted. The 5 signed by untrusted C and the 9 edited into a
  // comment never reached the store.
  EXPECT_EQ(store.Sequence, 3u);
  EXPECT_TRUE(store.Accepts(c));
}

TEST(KeyList, TheCommentGivesTheListsNumber) {
  // The number must end at a blank or at the end of the comment: "chaves 42 publicada em 2026"
  // gives 42, but "chaves 1x" is refused. A run of nines one digit longer than the accepted one is
  // refused as well.
  const struct {
    const char* Comment;
    bool Ok;
    uint64_t Sequence;
  } cases[] = {
      {"chaves 1", true, 1},
      {"chaves 42 publicada em 2026", true, 42},
      {"chaves 999999999999999999", true, 999999999999999999u},
      {"chaves", false, 0},
      {"chaves ", false, 0},
      {"chaves -1", false, 0},
      {"chaves 1x", false, 0},
      {"chaves 9999999999999999999", false, 0},
      {"Chaves 1", false, 0},
      {"timestamp:1700000000\tfile:chaves.txt", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Comment);
    uint64_t sequence = 0;
    EXPECT_EQ(update::ParseKeyListComment(c.Comment, sequence), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(sequence, c.Sequence);
    }
  }
}

}  // namespace
