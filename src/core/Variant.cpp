#include "core/Variant.h"

#include <cmath>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/FormatSettings.h"

namespace {

const char16_t* TypeName(TVarType type) {
  switch (type) {
    case TVarType::varEmpty: return u"Empty";
    case TVarType::varNull: return u"Null";
    case TVarType::varInteger: return u"Int64";
    case TVarType::varDouble: return u"Double";
    case TVarType::varBoolean: return u"Boolean";
    case TVarType::varString: return u"UnicodeString";
    case TVarType::varDate: return u"Date";
  }
  return u"Unknown";
}

}  // namespace

TVariant TVariant::Null() { return TVariant(TNull{}); }

TVarType TVariant::VarType() const {
  switch (FValue.index()) {
    case 0: return TVarType::varEmpty;
    case 1: return TVarType::varNull;
    case 2: return TVarType::varInteger;
    case 3: return TVarType::varDouble;
    case 4: return TVarType::varBoolean;
    case 5: return TVarType::varString;
    default: return TVarType::varDate;
  }
}

void TVariant::CannotConvert(const char16_t* target) const {
  throw EConvertError(String(u"Could not convert variant of type (") + TypeName(VarType()) +
                      u") into type (" + target + u")");
}

int64_t TVariant::AsInteger() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varInteger: return std::get<int64_t>(FValue);
    case TVarType::varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case TVarType::varDouble: {
      const double v = std::nearbyint(std::get<double>(FValue));
      if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) CannotConvert(u"Int64");
      return int64_t(v);
    }
    case TVarType::varString: {
      int64_t v;
      if (TryStrToInt64(std::get<String>(FValue), v)) return v;
      CannotConvert(u"Int64");
    }
    case TVarType::varDate: break;
  }
  CannotConvert(u"Int64");
}

double TVariant::AsDouble() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varInteger: return double(std::get<int64_t>(FValue));
    case TVarType::varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case TVarType::varDouble: return std::get<double>(FValue);
    case TVarType::varString: {
      double v;
      if (TryStrToFloat(std::get<String>(FValue), v)) return v;
      break;
    }
    case TVarType::varDate: break;
  }
  CannotConvert(u"Double");
}

bool TVariant::AsBoolean() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return false;
    case TVarType::varInteger: return std::get<int64_t>(FValue) != 0;
    case TVarType::varBoolean: return std::get<bool>(FValue);
    case TVarType::varDouble: return std::get<double>(FValue) != 0;
    case TVarType::varString: {
      const String& s = std::get<String>(FValue);
      if (SameText(s, u"True")) return true;
      if (SameText(s, u"False")) return false;
      double v;
      if (TryStrToFloat(s, v)) return v != 0;
      break;
    }
    case TVarType::varDate: break;
  }
  CannotConvert(u"Boolean");
}

String TVariant::AsString() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return String();
    case TVarType::varInteger: return IntToStr(std::get<int64_t>(FValue));
    case TVarType::varBoolean: return std::get<bool>(FValue) ? u"True" : u"False";
    case TVarType::varDouble: return FloatToStr(std::get<double>(FValue));
    case TVarType::varString: return std::get<String>(FValue);
    case TVarType::varDate: {
      const TDateTime& dt = std::get<TDateTime>(FValue);
      String text = FormatDateTime(FormatSettings().ShortDateFormat, dt);
      if (dt.Hour != 0 || dt.Minute != 0 || dt.Second != 0 || dt.Millisecond != 0) {
        text.push_back(u' ');
        text += FormatDateTime(FormatSettings().LongTimeFormat, dt);
      }
      return text;
    }
  }
  return String();
}

TDateTime TVariant::AsDateTime() const {
  if (VarType() != TVarType::varDate) CannotConvert(u"Date");
  return std::get<TDateTime>(FValue);
}
