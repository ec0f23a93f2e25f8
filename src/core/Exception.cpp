#include "core/Exception.h"

#include "core/Format.h"
#include "core/Text.h"

Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(ToUtf8(FMessage)) {}

String EInOutError::TextFor(int errorCode) {
  switch (errorCode) {
    case 2: return u"File not found";
    case 3: return u"Invalid filename";
    case 4: return u"Too many open files";
    case 5: return u"File access denied";
    case 100: return u"Read beyond end of file";
    case 101: return u"Disk full";
    case 106: return u"Invalid numeric input";
    default: return Format(u"I/O error %d", {errorCode});
  }
}

EInOutError::EInOutError(int errorCode) : Exception(TextFor(errorCode)), FErrorCode(errorCode) {}

EInOutError::EInOutError(int errorCode, String message)
    : Exception(std::move(message)), FErrorCode(errorCode) {}
