#include "StateRules.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ielib {
namespace {

using TDigits = std::vector<int>;

// Sum of digits[from + i] x weights[i].
int WeightedSum(const TDigits& d, std::initializer_list<int> weights, size_t from = 0) {
  int sum = 0;
  size_t i = from;
  for (int w : weights) sum += d[i++] * w;
  return sum;
}

// 0 when the remainder of sum / 11 is 0 or 1, else 11 minus it: the most common rule.
int Mod11ZeroBelow2(int sum) {
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

// 11 minus the remainder of sum / 11, and 0 where that gives 10 or 11.
int Mod11TenToZero(int sum) {
  const int r = 11 - sum % 11;
  return r >= 10 ? 0 : r;
}

// 10 minus the remainder of sum / 10, and 0 where the remainder is 0.
int Mod10(int sum) { return (10 - sum % 10) % 10; }

bool StartsWith(const TDigits& d, std::initializer_list<int> prefix) {
  size_t i = 0;
  for (int p : prefix)
    if (i >= d.size() || d[i++] != p) return false;
  return true;
}

int64_t Number(const TDigits& d, size_t from, size_t count) {
  int64_t n = 0;
  for (size_t i = from; i < from + count; ++i) n = n * 10 + d[i];
  return n;
}

// --- one function per state; `d` holds only digits ------------------------------------------

bool CheckAC(const TDigits& d) {  // 13 digits: "01" + 9 + two check digits
  if (d.size() != 13 || !StartsWith(d, {0, 1})) return false;
  return d[11] == Mod11TenToZero(WeightedSum(d, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) &&
         d[12] == Mod11TenToZero(WeightedSum(d, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckAL(const TDigits& d) {  // 9 digits: "24" + 6 + check digit
  if (d.size() != 9 || !StartsWith(d, {2, 4})) return false;
  return d[8] == WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
}

bool CheckAP(const TDigits& d) {  // 9 digits: "03" + 6 + check digit; p and d by number range
  if (d.size() != 9 || !StartsWith(d, {0, 3})) return false;
  const int64_t n = Number(d, 0, 8);
  int p = 0, dd = 0;
  if (n >= 3000001 && n <= 3017000) {
    p = 5;
  } else if (n >= 3017001 && n <= 3019022) {
    p = 9;
    dd = 1;
  }
  int dv = 11 - (p + WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2})) % 11;
  if (dv == 10) dv = 0;
  if (dv == 11) dv = dd;
  return d[8] == dv;
}

bool CheckAM(const TDigits& d) {  // 9 digits
  if (d.size() != 9) return false;
  const int sum = WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2});
  const int dv = sum < 11 ? 11 - sum : Mod11ZeroBelow2(sum);
  return d[8] == dv;
}

bool CheckBA(const TDigits& d) {
  // 8 digits (6 + 2 check digits) or 9 (7 + 2). The last digit is computed first, then the one
  // before it over the base and the last digit. Modulo 10 when the first digit (8 digits) or the
  // second (9 digits) is 0-5 or 8, modulo 11 when it is 6, 7 or 9.
  if (d.size() != 8 && d.size() != 9) return false;
  const size_t n = d.size() - 2;  // base length
  const int selector = d.size() == 8 ? d[0] : d[1];
  const bool mod10 = selector != 6 && selector != 7 && selector != 9;
  auto check = [&](const TDigits& digits, size_t count) {
    int sum = 0;
    for (size_t i = 0; i < count; ++i) sum += digits[i] * int(count + 1 - i);
    return mod10 ? Mod10(sum) : Mod11ZeroBelow2(sum);
  };
  if (d[n + 1] != check(d, n)) return false;
  TDigits withSecond(d.begin(), d.begin() + long(n));
  withSecond.push_back(d[n + 1]);
  return d[n] == check(withSecond, n + 1);
}

bool CheckCE(const TDigits& d) {  // 9 digits
  return d.size() == 9 && d[8] == Mod11TenToZero(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckDF(const TDigits& d) {  // 13 digits: "07" or "08" + 9 + two check digits
  if (d.size() != 13 || !(StartsWith(d, {0, 7}) || StartsWith(d, {0, 8}))) return false;
  return d[11] == Mod11TenToZero(WeightedSum(d, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) &&
         d[12] == Mod11TenToZero(WeightedSum(d, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckES(const TDigits& d) {  // 9 digits
  return d.size() == 9 && d[8] == Mod11ZeroBelow2(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckGO(const TDigits& d) {  // 9 digits starting 10, 11, 15 or 20-29
  if (d.size() != 9) return false;
  const int64_t prefix = Number(d, 0, 2);
  if (prefix != 10 && prefix != 11 && prefix != 15 && (prefix < 20 || prefix > 29)) return false;
  const int64_t n = Number(d, 0, 8);
  if (n == 11094402) return d[8] == 0 || d[8] == 1;
  const int r = WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  int dv = 11 - r;
  if (r == 0) dv = 0;
  if (r == 1) dv = n >= 10103105 && n <= 10119997 ? 1 : 0;
  return d[8] == dv;
}

bool CheckMA(const TDigits& d) {  // 9 digits: "12" + 6 + check digit
  return d.size() == 9 && StartsWith(d, {1, 2}) &&
         d[8] == Mod11ZeroBelow2(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckMT(const TDigits& digits) {  // 11 digits; 9 or 10 are completed with zeros on the left
  if (digits.size() < 9 || digits.size() > 11) return false;
  TDigits d(digits);
  d.insert(d.begin(), 11 - d.size(), 0);
  return d[10] == Mod11ZeroBelow2(WeightedSum(d, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckMS(const TDigits& d) {  // 9 digits: "28" + 6 + check digit
  if (d.size() != 9 || !StartsWith(d, {2, 8})) return false;
  const int r = WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  const int t = r == 0 ? 0 : 11 - r;
  return d[8] == (t > 9 ? 0 : t);
}

bool CheckMG(const TDigits& d) {
  // 13 digits: municipality (3), number (6), order (2), two check digits. The first check digit
  // works on the 11 digits with a zero inserted after the municipality: weights 1 and 2
  // alternately, the digits of the products summed, the distance to the next multiple of ten.
  if (d.size() != 13) return false;
  TDigits base(d.begin(), d.begin() + 3);
  base.push_back(0);
  base.insert(base.end(), d.begin() + 3, d.begin() + 11);
  int sum = 0;
  for (size_t i = 0; i < base.size(); ++i) {
    const int product = base[i] * (i % 2 == 0 ? 1 : 2);
    sum += product / 10 + product % 10;
  }
  if (d[11] != Mod10(sum)) return false;
  return d[12] == Mod11ZeroBelow2(WeightedSum(d, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckPA(const TDigits& d) {  // 9 digits: "15" or "75" to "79" + 6 + check digit
  if (d.size() != 9) return false;
  const int64_t prefix = Number(d, 0, 2);
  return (prefix == 15 || (prefix >= 75 && prefix <= 79)) &&
         d[8] == Mod11ZeroBelow2(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckPB(const TDigits& d) {  // 9 digits
  return d.size() == 9 && d[8] == Mod11TenToZero(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckPR(const TDigits& d) {  // 10 digits: 8 + two check digits
  return d.size() == 10 && d[8] == Mod11ZeroBelow2(WeightedSum(d, {3, 2, 7, 6, 5, 4, 3, 2})) &&
         d[9] == Mod11ZeroBelow2(WeightedSum(d, {4, 3, 2, 7, 6, 5, 4, 3, 2}));
}

bool CheckPE(const TDigits& d) {
  if (d.size() == 9)  // eFisco: 7 + two check digits
    return d[7] == Mod11ZeroBelow2(WeightedSum(d, {8, 7, 6, 5, 4, 3, 2})) &&
           d[8] == Mod11ZeroBelow2(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
  if (d.size() == 14) {  // the former CACEPE number: 13 + check digit
    int dv = 11 - WeightedSum(d, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    if (dv > 9) dv -= 10;
    return d[13] == dv;
  }
  return false;
}

bool CheckPI(const TDigits& d) {  // 9 digits
  return d.size() == 9 && d[8] == Mod11TenToZero(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckRJ(const TDigits& d) {  // 8 digits
  return d.size() == 8 && d[7] == Mod11ZeroBelow2(WeightedSum(d, {2, 7, 6, 5, 4, 3, 2}));
}

bool CheckRN(const TDigits& d) {  // 9 or 10 digits starting "20"
  if (!StartsWith(d, {2, 0})) return false;
  if (d.size() == 9) return d[8] == WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
  if (d.size() == 10) return d[9] == WeightedSum(d, {10, 9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
  return false;
}

bool CheckRS(const TDigits& d) {  // 10 digits: municipality (3) + 6 + check digit
  return d.size() == 10 && d[9] == Mod11TenToZero(WeightedSum(d, {2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckRO(const TDigits& d) {
  auto dv = [](int sum) {
    const int r = 11 - sum % 11;
    return r >= 10 ? r - 10 : r;
  };
  if (d.size() == 14) return d[13] == dv(WeightedSum(d, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
  // Before August 2000: municipality (3) + company (5) + check digit over the company only.
  if (d.size() == 9) return d[8] == dv(WeightedSum(d, {6, 5, 4, 3, 2}, 3));
  return false;
}

bool CheckRR(const TDigits& d) {  // 9 digits: "24" + 6 + check digit, modulo 9
  return d.size() == 9 && StartsWith(d, {2, 4}) &&
         d[8] == WeightedSum(d, {1, 2, 3, 4, 5, 6, 7, 8}) % 9;
}

bool CheckSC(const TDigits& d) {  // 9 digits
  return d.size() == 9 && d[8] == Mod11ZeroBelow2(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

// São Paulo: the check digit is the rightmost digit of the remainder of the sum by 11.
bool CheckSP(const TDigits& d) {  // 12 digits: 8 + check digit + 2 + check digit
  return d.size() == 12 && d[8] == WeightedSum(d, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10 &&
         d[11] == WeightedSum(d, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11 % 10;
}

bool CheckSPRural(const TDigits& d) {  // "P" + 12 digits: "0" + 7 + check digit + 3
  return d.size() == 12 && d[0] == 0 && d[8] == WeightedSum(d, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10;
}

bool CheckSE(const TDigits& d) {  // 9 digits
  return d.size() == 9 && d[8] == Mod11TenToZero(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
}

bool CheckTO(const TDigits& d) {
  // The current 9-digit numbers: 8 + check digit.
  if (d.size() == 9) return d[8] == Mod11ZeroBelow2(WeightedSum(d, {9, 8, 7, 6, 5, 4, 3, 2}));
  // The former 11 digits: the 3rd and 4th give the kind (01, 02, 03, 99) and stay out of the
  // check digit.
  if (d.size() != 11) return false;
  const int64_t kind = Number(d, 2, 2);
  if (kind != 1 && kind != 2 && kind != 3 && kind != 99) return false;
  const int sum =
      d[0] * 9 + d[1] * 8 + d[4] * 7 + d[5] * 6 + d[6] * 5 + d[7] * 4 + d[8] * 3 + d[9] * 2;
  return d[10] == Mod11ZeroBelow2(sum);
}

struct TStateRule {
  const char* Uf;
  bool (*Check)(const TDigits&);
};

const TStateRule kRules[] = {
    {"AC", CheckAC}, {"AL", CheckAL}, {"AP", CheckAP}, {"AM", CheckAM}, {"BA", CheckBA},
    {"CE", CheckCE}, {"DF", CheckDF}, {"ES", CheckES}, {"GO", CheckGO}, {"MA", CheckMA},
    {"MT", CheckMT}, {"MS", CheckMS}, {"MG", CheckMG}, {"PA", CheckPA}, {"PB", CheckPB},
    {"PR", CheckPR}, {"PE", CheckPE}, {"PI", CheckPI}, {"RJ", CheckRJ}, {"RN", CheckRN},
    {"RS", CheckRS}, {"RO", CheckRO}, {"RR", CheckRR}, {"SC", CheckSC}, {"SP", CheckSP},
    {"SE", CheckSE}, {"TO", CheckTO},
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

TVerdict CheckRegistration(std::string_view number, std::string_view uf) {
  const TStateRule* rule = nullptr;
  if (uf.size() == 2)
    for (const TStateRule& r : kRules)
      if (Upper(uf[0]) == r.Uf[0] && Upper(uf[1]) == r.Uf[1]) rule = &r;
  if (rule == nullptr) return TVerdict::UnknownState;

  std::string upper;
  for (char c : number) upper.push_back(Upper(c));
  if (upper == "ISENTO") return TVerdict::Valid;

  bool rural = false;
  if (rule->Check == CheckSP && !upper.empty() && upper[0] == 'P') {
    rural = true;
    upper.erase(0, 1);
  }
  if (upper.empty() || upper.size() > 14) return TVerdict::Invalid;
  TDigits d;
  for (char c : upper) {
    if (c < '0' || c > '9') return TVerdict::Invalid;
    d.push_back(c - '0');
  }
  const bool valid = rural ? CheckSPRural(d) : rule->Check(d);
  return valid ? TVerdict::Valid : TVerdict::Invalid;
}

}  // namespace ielib
