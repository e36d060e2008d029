#pragma once

// What the command says on the terminal: text made safe to print, and what the type information
// adds to a failing call's message.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/type_info.h"
#include "automation/variant.h"

namespace cli {

// `text` fit for a terminal: every control character (C0, DEL and the C1 range) as \u001b, the
// escape scripts write it with, and every byte that is not UTF-8 as \xFF. Text from a script, a
// file name or the CAD can then neither move the cursor nor retitle the window nor forge a line.
std::string printable(std::string_view text);

// Writes `message` and a line break to standard error; every line of it printable(). A host that
// keeps the messages itself (the Python module) takes them instead through setSayHandler.
void say(std::string_view message);
// Where say() sends its text from now on, printable and with its line break; empty: standard error.
// Process-wide; set it before a run, not during one.
void setSayHandler(std::function<void(const std::string& text)> handler);

// The names in `candidates` close to `name` (case aside): a small edit distance, or `name` is the
// start of one. Closest first, at most three.
std::vector<std::string> nearNames(std::string_view name, const std::vector<std::string>& candidates);

// What the type information of `component` tells about a call of `op` with `args` that failed with
// `error`, as lines that each start with a line break and two spaces, or "" when it tells nothing:
// - no such member: the members of a near name ("did you mean ...?"), or the signature of the
//   member when it exists but not for this kind of call (a put of a read-only property);
// - wrong number of arguments: the count it takes, and its signature;
// - a conversion error (type mismatch, overflow, invalid use of Null, object not set): the first
//   argument that does not convert to its parameter's type, by name and type;
// - an "Invalid input" of the CAD: the help of each parameter that has some (what it takes).
std::string callAdvice(const automation::Variant& component, const std::string& op, automation::InvokeKind kind,
                       const std::vector<automation::Variant>& args, const automation::ErrorInfo& error);

}  // namespace cli
