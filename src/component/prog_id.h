#pragma once

// The programmatic identifier the component's class is registered under. Hosts create the class by
// it and the library's registration writes it, so it is the one name both sides must agree on.

#include <string_view>

namespace zelmo {

inline constexpr std::string_view kProgId = "Zelmo.Zelmo3";

}  // namespace zelmo
