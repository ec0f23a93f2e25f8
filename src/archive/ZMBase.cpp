// Worker objects.
#include "archive/ZMBase.h"

#include "archive/ZMLister.h"
#include "archive/messages/ZMException.h"

TZMBase::TZMBase(TZMBody& body)
    : FBody(body),
      FErrors(body.Errors()),
      FExcludeSpecs(body.ExcludeSpecs()),
      FIncludeSpecs(body.IncludeSpecs()),
      FIsTrace(body.Tracing()),
      FIsVerbose(body.Verbose()),
      FMaster(body.Master()),
      FProblemList(body.ProblemList()),
      FProgress(body.Progress()),
      FSpan(body.SpanOptions()),
      FTempDir(body.TempDir()),
      FUnattended(body.Unattended()),
      FVerbosity(body.Verbosity()) {}

void TZMBase::CheckCancel() {
  FBody.KeepAlive();
  if (FBody.Cancel() != 0) throw EZipManager::CreateMsg(FBody, FBody.Cancel(), __LINE__, ZM_ZMBase);
}

void TZMBase::Raise(int ident, int lineNo, int unitNo) {
  throw EZipManager::CreateMsg(FBody, ident, lineNo, unitNo);
}

void TZMBase::RaiseFmt(int ident, std::initializer_list<TVarRec> args, int lineNo, int unitNo) {
  throw EZipManager::CreateMsgFmt(FBody, ident, args, lineNo, unitNo);
}

TZMBaseOpr::TZMBaseOpr(TZMLister& TheLister) : TZMBase(TheLister), FLister(TheLister) {}
