#pragma once

// Values and calls as a call script writes them: what the script parser (script.h) reads back as
// the same variants. A host that makes its calls itself writes them with these, for a script that
// replays them and for the statement the viewer shows.

#include <string>
#include <vector>

#include "automation/variant.h"

namespace cli {

// `value` as a script literal: Empty, Null, True/False, integers as they are, doubles with a
// decimal point or exponent (the shortest text that reads back exactly), strings in JSON quotes,
// arrays in brackets; an object as Nothing, the one object a script can write.
std::string scriptValue(const automation::Variant& value);

// The statement that calls `op` with `args`: "Op", or "Op arg, arg, ...".
std::string callText(const std::string& op, const std::vector<automation::Variant>& args);

}  // namespace cli
