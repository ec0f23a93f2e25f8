// A value of one of the kinds a data field or a grid cell holds: nothing (empty), a database
// null, an integer, a floating value, a Boolean, a text or a date-time. Copies are deep.
#pragma once

#include <cstdint>
#include <variant>

#include "core/DateTime.h"
#include "core/String.h"

enum class TVarType { varEmpty, varNull, varInteger, varDouble, varBoolean, varString, varDate };

class TVariant {
 public:
  TVariant() = default;  // empty
  TVariant(int value) : FValue(int64_t(value)) {}
  TVariant(int64_t value) : FValue(value) {}
  TVariant(double value) : FValue(value) {}
  TVariant(bool value) : FValue(value) {}
  TVariant(String value) : FValue(std::move(value)) {}
  TVariant(const char16_t* value) : FValue(String(value)) {}
  TVariant(const TDateTime& value) : FValue(value) {}

  // The database null.
  static TVariant Null();

  TVarType VarType() const;
  bool IsEmpty() const { return VarType() == TVarType::varEmpty; }
  bool IsNull() const { return VarType() == TVarType::varNull; }

  // Conversions as the platform's variants make them. Empty and null read as 0, false or an
  // empty text; a text reads as a number with the process-wide separators. A value that has no
  // such reading (a text that is no number, a date-time as a number) throws EConvertError
  // "Could not convert variant of type (%s) into type (%s)".
  int64_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  // Integers in decimal, doubles as FloatToStr, Booleans "True"/"False", date-times in the short
  // date format followed, when the time is not midnight, by a blank and the long time format.
  String AsString() const;
  // Throws EConvertError unless the value is a date-time.
  TDateTime AsDateTime() const;

  // Same kind and same value.
  bool operator==(const TVariant& other) const { return FValue == other.FValue; }

 private:
  struct TNull {
    bool operator==(const TNull&) const = default;
  };
  explicit TVariant(TNull null) : FValue(null) {}
  [[noreturn]] void CannotConvert(const char16_t* target) const;

  std::variant<std::monostate, TNull, int64_t, double, bool, String, TDateTime> FValue;
};
