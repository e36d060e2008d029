#pragma once

// The programmatic identifier the component's class is registered under. Hosts create the class by
// it and the library's registration writes it, so it is the one name both sides must agree on.

#include <string_view>

namespace zelmo {

inline constexpr std::string_view kProgId = "Zelmo.Zelmo3";

// Fixed identifiers of the type library, the class and its interface: registrations and compiled
// hosts keep them, so they never change.
inline constexpr std::string_view kLibraryIdText = "{6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F01}";
inline constexpr std::string_view kClassIdText = "{6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F02}";
inline constexpr std::string_view kInterfaceIdText = "{6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F03}";

}  // namespace zelmo
