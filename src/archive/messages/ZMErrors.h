// The record of an operation's first error, the skip reasons and the problem-list item.
#pragma once

#include <cstdint>

#include "archive/ZMSet.h"
#include "archive/ZMStringList.h"
#include "core/String.h"

// Why an entry or a file specification was skipped.
enum TZMSkipTypes : int {
  StNoSkip = 0,
  StOnFreshen,
  StNoOverwrite,
  StFileExists,
  StBadPassword,
  StBadName,
  StCompressionUnknown,
  StUnknownZipHost,
  StZipFileFormatWrong,
  StGeneralExtractError,
  StUser,
  StCannotDo,
  StNotFound,
  StNoShare,
  StNoAccess,
  StNoOpen,
  StDupName,
  StReadError,
  StSizeChange,
  StNothingToDo,
  StCRCError,
  StPathError,
  StWarning,
};
// Skip reasons that abort the operation instead of skipping.
using TZMSkipAborts = TZMSet<TZMSkipTypes>;

// The first error of an operation. Only the first is kept (see TZMCore::ReportMessage).
class TZMErrors {
 public:
  void Clear();
  int Code() const { return FCode; }
  // Stores the magnitude's message id (magnitude AND 0x1FF).
  void SetCode(int value);
  int ExtCode() const { return FExtCode; }
  // Stores the magnitude and derives unit, line and code from it; nothing when unchanged.
  void SetExtCode(int value);
  int ErrLine() const { return FErrLine; }
  int ErrUnit() const { return FErrUnit; }
  const String& ErrMessage() const { return FErrMessage; }
  void SetErrMessage(const String& value) { FErrMessage = value; }
  // " %d {%d, %d, %d}": the code, its module, its line and its id (for trace messages).
  static String ErrorStr(int code);

 private:
  int FCode = 0;
  int FErrLine = 0;
  int FErrUnit = 0;
  int FExtCode = 0;
  String FErrMessage;
};

// An entry of the problem list, attached to the name that was skipped.
class TZMProblemItem : public TZMListObject {
 public:
  TZMProblemItem(int errCode, TZMSkipTypes skipCode) : FErrCode(errCode), FSkipCode(skipCode) {}
  int ErrCode() const { return FErrCode; }
  TZMSkipTypes SkipCode() const { return FSkipCode; }
  // "%d, %d": skip code, message id.
  String AsString() const;

 private:
  int FErrCode;
  TZMSkipTypes FSkipCode;
};
