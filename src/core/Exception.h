// The exception family of the system's own code: each carries a UTF-16 message.
#pragma once

#include <exception>
#include <string>

#include "core/String.h"

class Exception : public std::exception {
 public:
  explicit Exception(String message);
  const String& Message() const { return FMessage; }
  // UTF-8 image of the message, for std::exception users.
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  String FMessage;
  std::string FUtf8;
};

// A conversion failure, e.g. "'abc' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The run-time library's input/output failure: a system error code and its fixed text.
//   2 "File not found", 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
//   100 "Read beyond end of file", 101 "Disk full", 106 "Invalid numeric input",
//   anything else "I/O error %d".
class EInOutError : public Exception {
 public:
  explicit EInOutError(int errorCode);
  EInOutError(int errorCode, String message);
  int ErrorCode() const { return FErrorCode; }
  static String TextFor(int errorCode);

 private:
  int FErrorCode;
};

// A deliberate, silent abort of an operation.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};
