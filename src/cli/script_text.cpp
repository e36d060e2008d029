/*
 * Writes variants and calls as script statements. callText() sets the arguments behind the
 * operation's name, and scriptValue() writes each of them, calling itself for the items of an
 * array, so nested arrays come out as nested brackets.
 */
#include "cli/script_text.h"

#include <charconv>

#include "cli/json.h"

namespace cli {
namespace {

std::string doubleText(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Shortest form drops the point of a whole number: 3.0 comes out as "3", which would read as an
  // integer, so it becomes "3.0". Text such as "1e+20" already shows its type, and inf and nan
  // stay as they are.
  if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos)
    text += ".0";
  return text;
}

}  // namespace

std::string scriptValue(const automation::Variant& value) {
  switch (value.type()) {
    case automation::VarType::Empty: return "Empty";
    case automation::VarType::Null: return "Null";
    case automation::VarType::Boolean: return value.toBoolean() ? "True" : "False";
    case automation::VarType::Integer:
    case automation::VarType::Long: return std::to_string(value.toLong());
    case automation::VarType::Double: return doubleText(value.toDouble());
    case automation::VarType::String: return jsonQuote(value.toString());
    case automation::VarType::Object: return "Nothing";
    case automation::VarType::Array: {
      std::string text = "[";
      bool first = true;
      for (const automation::Variant& item : value.array().elements()) {
        text += (first ? "" : ", ") + scriptValue(item);
        first = false;
      }
      return text + "]";
    }
  }
  return "Empty";
}

std::string callText(const std::string& op, const std::vector<automation::Variant>& args) {
  std::string text = op;
  for (std::size_t i = 0; i < args.size(); ++i) text += (i == 0 ? " " : ", ") + scriptValue(args[i]);
  return text;
}

}  // namespace cli
