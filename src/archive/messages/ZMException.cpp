// The component's exceptions.
#include "archive/messages/ZMException.h"

#include "archive/ZMBody.h"
#include "archive/messages/ZMMsg.h"

namespace {
int CodeFor(int ident, int lineNo, int unitNo) {
  return ident < 0 ? ident : MakeExtErr(unitNo, lineNo, ident);
}
}  // namespace

EZipManager EZipManager::CreateMsg(TZMRoot& core, int ident, int lineNo, int unitNo) {
  return EZipManager(core.ErrMsg(ident), CodeFor(ident, lineNo, unitNo));
}

EZipManager EZipManager::CreateMsgFmt(TZMRoot& core, int ident, std::initializer_list<TVarRec> args,
                                      int lineNo, int unitNo) {
  return EZipManager(core.ZipFmtLoadStr(ident, args), CodeFor(ident, lineNo, unitNo));
}

EZMAbort::EZMAbort() : EZMException(u"User Abort", -ZS_UserAbort) {}
