// The check-digit rules of the state registration numbers, one per state, as the state tax
// authorities publish them (the SINTEGRA "roteiro de crítica" pages and the states' own pages).
#pragma once

#include <string_view>

namespace ielib {

enum class TVerdict { Valid = 0, Invalid = 1, UnknownState = 2 };

// `number`: the registration without mask (digits; "P" + digits for a São Paulo rural producer;
// "ISENTO" for an exempt taxpayer). `uf`: the state's two letters, either case.
TVerdict CheckRegistration(std::string_view number, std::string_view uf);

}  // namespace ielib
