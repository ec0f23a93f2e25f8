// The entry point of the state-registration library (libDllInscE32.so / DllInscE32.dll), our
// own replacement for the outside library of the same name: the check-digit rules that the state
// tax authorities publish for their registration numbers (inscrição estadual), all 27 states.
#pragma once

#include <cstdint>

// The Windows standard calling convention (the callee removes the arguments). It exists only on
// 32-bit x86; elsewhere there is a single convention and nothing needs saying.
#if defined(__i386__)
#define IE_STDCALL __attribute__((stdcall))
#else
#define IE_STDCALL
#endif

extern "C" {

// Checks registration number `inscricao` for state `uf` (two letters, either case), both
// zero-terminated single-byte texts. The number is given without mask: digits only, with the
// letter "P" in front for a São Paulo rural producer; "ISENTO" (exempt) is accepted for any state.
// Returns 0 when the number is valid for the state, 1 when it is not, 2 when `uf` names no state
// (or a pointer is null).
int32_t IE_STDCALL ConsisteInscricaoEstadual(const char* inscricao, const char* uf);

// The type of the function above, for callers that look it up at run time.
typedef int32_t(IE_STDCALL* TConsisteInscricaoEstadual)(const char* inscricao, const char* uf);
}
