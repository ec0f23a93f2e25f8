// Code pages on Windows: MultiByteToWideChar and WideCharToMultiByte for every code page the
// system knows. Characters a code page lacks become '?' (no "best fit" look-alikes), as the
// built-in tables and the other systems do.
#include "core/Text.h"
#include "platform/win32/Win32.h"

namespace platform::win32 {

namespace {

// The Unicode code pages the conversion calls do not take: UTF-16 in either byte order.
bool IsUtf16(unsigned codePage) { return codePage == 1200 || codePage == 1201; }

std::string SwapBytePairs(std::string bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Code pages whose conversion calls refuse the flags and the default character.
bool TakesNoFlags(unsigned codePage) {
  return codePage == CP_UTF7 || codePage == CP_UTF8 || codePage == 54936 ||
         (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011) ||
         codePage == 42;
}

}  // namespace

bool FromCodePage(std::string_view bytes, unsigned codePage, String& text) {
  if (IsUtf16(codePage)) {
    text =
        FromUtf16LeBytes(codePage == 1200 ? std::string(bytes) : SwapBytePairs(std::string(bytes)));
    return true;
  }
  if (!::IsValidCodePage(codePage)) return false;
  text.clear();
  if (bytes.empty()) return true;
  const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), wide.data(), n);
  text = FromWide(wide);
  return true;
}

bool ToCodePage(StringView text, unsigned codePage, std::string& bytes) {
  if (IsUtf16(codePage)) {
    bytes = ToUtf16LeBytes(text);
    if (codePage == 1201) bytes = SwapBytePairs(bytes);
    return true;
  }
  if (!::IsValidCodePage(codePage)) return false;
  bytes.clear();
  if (text.empty()) return true;
  const std::wstring wide = Wide(text);
  const bool plain = TakesNoFlags(codePage);
  const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = plain ? nullptr : "?";
  const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr, 0,
                                      fallback, nullptr);
  if (n <= 0) return false;
  bytes.assign(size_t(n), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), bytes.data(), n, fallback,
                        nullptr);
  return true;
}

}  // namespace platform::win32
