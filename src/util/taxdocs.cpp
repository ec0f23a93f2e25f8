// CPF and CNPJ: check-digit validation, mask removal and the display masks.
#include "ui/UI.h"
#include "util/UUtils.h"

namespace {

// The digits of `text` as numbers; false when any character is not a decimal digit.
bool ReadDigits(StringView text, int* digits) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    digits[i] = text[i] - u'0';
  }
  return true;
}

// Modulo-11 check digit over digits[0..n) with `weights`: 11 minus the remainder, 0 above 9.
int CheckDigit(const int* digits, const int* weights, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += digits[i] * weights[i];
  const int r = 11 - sum % 11;
  return r > 9 ? 0 : r;
}

bool IsRepeatedDigit(const String& text, size_t length, char16_t last) {
  if (text.size() != length) return false;
  for (char16_t c = u'0'; c <= last; ++c)
    if (text == String(length, c)) return true;
  return false;
}

void ShowInvalidCnpj(const String& number) {
  ui::TDialogRequest request;
  request.Kind = ui::TMsgDlgType::mtWarning;
  request.Caption = u"Sistema informa:";
  request.Text = u"Documento CNPJ é inválido (" + number + u")";
  request.Buttons = {{u"OK", u"OK", ui::TModalResult::mrOk}};
  request.DefaultButton = 0;
  request.EscResult = ui::TModalResult::mrOk;
  ui::UI().ShowDialog(request);
}

}  // namespace

bool TUtil::ValidaCPF(String CPF) {
  // Eleven nines are accepted as they are, before any other check.
  if (CPF == u"99999999999") return true;
  if (CPF.size() != 11 || IsRepeatedDigit(CPF, 11, u'8')) return false;
  int d[11];
  if (!ReadDigits(CPF, d)) return false;
  static const int kWeights1[9] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int kWeights2[10] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  if (d[9] != CheckDigit(d, kWeights1, 9)) return false;
  return d[10] == CheckDigit(d, kWeights2, 10);
}

bool TUtil::ValidaCNPJ(String numCNPJ) {
  if (numCNPJ == u"99999999999999") return true;
  const String number = TiraMascara(numCNPJ);
  bool valid = false;
  int d[14];
  if (number.size() == 14 && ReadDigits(number, d)) {
    static const int kWeights1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int kWeights2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    valid = d[12] == CheckDigit(d, kWeights1, 12) && d[13] == CheckDigit(d, kWeights2, 13) &&
            !IsRepeatedDigit(number, 14, u'9');
  }
  if (!valid) ShowInvalidCnpj(number);
  return valid;
}

bool TUtil::ValidaDoc(String numDoc) {
  const String number = TiraMascara(numDoc);
  return number.size() < 12 ? ValidaCPF(number) : ValidaCNPJ(number);
}

String TUtil::TiraMascara(String text) {
  String out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (c != u'.' && c != u'-' && c != u'/' && c != u'\\') out.push_back(c);
  return Trim(out);
}

String TUtil::SoNumero(String fField) {
  String out;
  for (char16_t c : fField)
    if (c >= u'0' && c <= u'9') out.push_back(c);
  return out;
}

namespace {

// Characters [from, from + count) of `text` counted from 1; empty beyond the end.
String Piece(const String& text, size_t from, size_t count) {
  return from - 1 < text.size() ? text.substr(from - 1, count) : String();
}

}  // namespace

String TUtil::FormataCNPJ(String cnpj) {
  return Piece(cnpj, 1, 2) + u"." + Piece(cnpj, 3, 3) + u"." + Piece(cnpj, 6, 3) + u"/" +
         Piece(cnpj, 9, 4) + u"-" + Piece(cnpj, 13, 2);
}

String TUtil::FormataCPF(String cpf) {
  return Piece(cpf, 1, 3) + u"." + Piece(cpf, 4, 3) + u"." + Piece(cpf, 7, 3) + u"-" +
         Piece(cpf, 10, 2);
}
