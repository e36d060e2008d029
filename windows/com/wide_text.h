#pragma once

// UTF-8 text, as the automation layer keeps it, to and from the platform's UTF-16 strings. Only Win32
// calls and explicit lengths: no wide-character function of the C library (a Winelib build makes
// wchar_t 16 bits wide while the C library it links takes 32).

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace automation::com {

// A new BSTR holding `text`; the caller frees it (SysFreeString) or hands it on.
BSTR newBstr(const std::string& text);
// The text of a BSTR (null is "").
std::string textOf(BSTR text);
// The text of a zero-terminated UTF-16 string (null is "").
std::string textOfWide(const OLECHAR* text);
// `text` as a zero-terminated UTF-16 string, for Win32 calls.
std::vector<WCHAR> wideOf(const std::string& text);

}  // namespace automation::com
