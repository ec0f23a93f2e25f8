// Splits one filespec line into its file spec, password and switches.
//
// A line is a sequence of tokens: a token starts at the first character above the blank and
// ends at a "/" that follows a blank, at "<" (when "<" is allowed), or at a blank-delimited
// "::"; quoted text is literal. A "<" token takes the rest of the line as password; a "::" token
// ends the line (result lists hold "name :: destination"); a "/" token is a switch; any other
// token is the file spec, optionally followed by ">>" and a folder (when ">" is allowed).
#pragma once

#include <cstdint>
#include <vector>

#include "core/String.h"

enum TZASErrors {
  ZasNone = 0,
  ZasIgnored = 1,  // the switch is dropped without error
  ZasInvalid = 2,
  ZasDuplicate = 3,
  ZasUnknown = 4,  // not produced here
  ZasDisallowed = 5,
  ZasBad = 6,
};

enum TZArgOpts {
  ZaoLastSpec = 0,   // accepted; a later file spec replaces an earlier one either way
  ZaoWildSpec = 1,   // the ">>" folder may hold wildcards
  ZaoMultiSpec = 2,  // the ">>" folder may be a "|"-separated list
};

class TZMArgSplitter {
 public:
  TZMArgSplitter();

  // Upper-cased; every character must be one of "<>CDEFJNOSTX", else Error() is ZasInvalid and
  // ErrorMsg() the bad character. An accepted value splits Raw() again.
  void SetAllow(StringView value);
  const String& Allow() const { return FAllow; }
  // A set of (1 << TZArgOpts); a change splits Raw() again.
  void SetOptions(unsigned options);
  unsigned Options() const { return FOptions; }
  // Setting a changed line splits it at once.
  void SetRaw(StringView line);
  const String& Raw() const { return FRaw; }

  const String& Main() const { return FMain; }
  // The switch characters found, one per value, in the order found.
  const String& Found() const { return FFound; }
  TZASErrors Error() const { return FError; }
  // True for a failed split (ZasIgnored is not a failure).
  bool Failed() const { return FError > ZasIgnored; }
  const String& ErrorMsg() const { return FErrorMsg; }
  bool Has(char16_t option) const;
  // The value of a switch (empty when absent), or the value at a place.
  String Arg(char16_t option) const;
  String Arg(size_t index) const { return index < FArgs.size() ? FArgs[index] : String(); }
  size_t ArgCount() const { return FArgs.size(); }
  void Clear();

 private:
  void Split();
  bool Allowed(char16_t c) const;
  // Returns false (with FError/FErrorMsg set) when the switch token fails.
  bool DoSwitch(const String& token, StringView restOfLine);
  bool DoMain(const String& token);
  void Record(char16_t letter, const String& value);
  bool Fail(TZASErrors error, StringView msg);

  String FAllow;
  std::vector<String> FArgs;
  TZASErrors FError = ZasNone;
  String FErrorMsg;
  String FFound;
  String FMain;
  unsigned FOptions = 0;
  String FRaw;
};

// Converts a date and time to the MS-DOS form (date in the high word, time in the low word);
// years before 1980 give 0.
uint32_t ZMDateTimeToDos(int year, int month, int day, int hour, int minute, int second);
// Parses a date (and optional time) written in the process-wide short date format, e.g.
// "31/12/2023 10:30". False when it is not one.
bool ZMParseLocalDate(StringView text, int& year, int& month, int& day, int& hour, int& minute,
                      int& second);
