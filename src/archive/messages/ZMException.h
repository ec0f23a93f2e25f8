// The component's own exceptions. They never leave the component: the operation runner
// catches them and turns them into the operation's result and error state.
#pragma once

#include <initializer_list>

#include "core/Exception.h"
#include "core/Format.h"

class TZMRoot;

class EZMException : public Exception {
 public:
  EZMException(const String& message, int extErr) : Exception(message) { SetExtErr(extErr); }
  // Always negative (or 0); a positive value is stored negated.
  int ExtErr() const { return FExtErr; }
  void SetExtErr(int value) { FExtErr = value > 0 ? -value : value; }

 private:
  int FExtErr = 0;
};

// A failure with a message id, raised deep inside an operation.
class EZipManager : public EZMException {
 public:
  using EZMException::EZMException;
  // Message: core.ErrMsg(ident) (a text prepared with PrepareErrMsg for the same code is used);
  // ExtErr: ident when negative, else MakeExtErr(unitNo, lineNo, ident).
  static EZipManager CreateMsg(TZMRoot& core, int ident, int lineNo, int unitNo);
  // Message: core.ZipFmtLoadStr(ident, args); ExtErr as CreateMsg.
  static EZipManager CreateMsgFmt(TZMRoot& core, int ident, std::initializer_list<TVarRec> args,
                                  int lineNo, int unitNo);
};

// The user's cancellation seen while decoding: "User Abort", ExtErr -139.
class EZMAbort : public EZMException {
 public:
  EZMAbort();
};
