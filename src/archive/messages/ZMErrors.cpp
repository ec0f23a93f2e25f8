// The error record and the problem-list item.
#include "archive/messages/ZMErrors.h"

#include "archive/messages/ZMMsg.h"
#include "core/Format.h"

void TZMErrors::Clear() {
  FCode = 0;
  FErrLine = 0;
  FErrUnit = 0;
  FExtCode = 0;
  FErrMessage.clear();
}

void TZMErrors::SetCode(int value) { FCode = ZMMessageIdOf(value); }

void TZMErrors::SetExtCode(int value) {
  const int magnitude = int(ZMAbsCode(value) & 0x7FFFFFFFu);
  if (magnitude == FExtCode) return;
  FExtCode = magnitude;
  FErrUnit = ZMModuleOf(magnitude);
  FErrLine = ZMLineOf(magnitude);
  SetCode(magnitude);
}

String TZMErrors::ErrorStr(int code) {
  return Format(u" %d {%d, %d, %d}", {code, ZMModuleOf(code), ZMLineOf(code), ZMMessageIdOf(code)});
}

String TZMProblemItem::AsString() const { return Format(u"%d, %d", {int(FSkipCode), FErrCode}); }
