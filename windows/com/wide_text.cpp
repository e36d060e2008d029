/*
 * Converts between UTF-8 and UTF-16 by calling the platform twice, first to measure and then to
 * fill a buffer of that size.
 */
#include "wide_text.h"

namespace automation::com {

namespace {

std::string textOfLength(const OLECHAR* text, int length) {
  if (!text || length <= 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<WCHAR> wideOf(const std::string& text) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The extra zeroed unit is the terminator, so empty text still yields one valid unit.
  std::vector<WCHAR> out(static_cast<size_t>(units) + 1, 0);
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
  return out;
}

BSTR newBstr(const std::string& text) {
  const std::vector<WCHAR> wide = wideOf(text);
  // The terminator is left out of the length, because SysAllocStringLen appends its own.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size() - 1));
}

// The length comes from the BSTR itself, so embedded zeros survive.
std::string textOf(BSTR text) { return text ? textOfLength(text, static_cast<int>(SysStringLen(text))) : std::string(); }

std::string textOfWide(const OLECHAR* text) {
  if (!text) return {};
  int length = 0;
  while (text[length] != 0) ++length;
  return textOfLength(text, length);
}

}  // namespace automation::com
