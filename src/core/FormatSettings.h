// The process-wide format settings: separators and date/time patterns used to parse and format
// numbers and dates. Initialised to the target systems' values (Brazilian Portuguese); tests set
// them explicitly.
#pragma once

#include <array>

#include "core/String.h"

struct TFormatSettings {
  char16_t DecimalSeparator = u',';
  char16_t ThousandSeparator = u'.';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  String ShortDateFormat = u"dd/mm/yyyy";
  String LongDateFormat = u"dddd, d' de 'mmmm' de 'yyyy";
  String ShortTimeFormat = u"hh:nn";
  String LongTimeFormat = u"hh:nn:ss";
  String TimeAMString = u"";
  String TimePMString = u"";
  String CurrencyString = u"R$";
  std::array<String, 12> ShortMonthNames = {u"jan", u"fev", u"mar", u"abr", u"mai", u"jun",
                                            u"jul", u"ago", u"set", u"out", u"nov", u"dez"};
  std::array<String, 12> LongMonthNames = {u"janeiro",  u"fevereiro", u"março",    u"abril",
                                           u"maio",     u"junho",     u"julho",    u"agosto",
                                           u"setembro", u"outubro",   u"novembro", u"dezembro"};
  // Index 0 is Sunday, as in the platform's tables.
  std::array<String, 7> ShortDayNames = {u"dom", u"seg", u"ter", u"qua", u"qui", u"sex", u"sáb"};
  std::array<String, 7> LongDayNames = {u"domingo",      u"segunda-feira", u"terça-feira",
                                        u"quarta-feira", u"quinta-feira",  u"sexta-feira",
                                        u"sábado"};

  // The target systems' values (pt-BR).
  static TFormatSettings Brazil() { return {}; }
};

// The one process-wide instance.
TFormatSettings& FormatSettings();
