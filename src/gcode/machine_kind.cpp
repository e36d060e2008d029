#include "gcode/machine_kind.h"

#include <charconv>
#include <string_view>

namespace gcode {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number a G word gives, written as the interpreter reads it (blanks inside a word are
// nothing to it); nullopt when the word's value is no plain number (G#1, G[7]).
std::optional<double> wordValue(std::string_view line, std::size_t& i) {
  std::string digits;
  while (i < line.size() && (isBlank(line[i]) || isDigit(line[i]) || line[i] == '.' ||
                             (digits.empty() && line[i] == '+'))) {
    if (!isBlank(line[i]) && line[i] != '+') digits += line[i];
    ++i;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

bool lineSelectsLatheMode(std::string_view line) {
  int brackets = 0;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == ';') return false;  // the rest is a comment
    if (c == '(') {              // a comment to its closing parenthesis (or the line's end)
      const std::size_t close = line.find(')', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    if (c == '<') {  // a name: #<depth>, o<sub>
      const std::size_t close = line.find('>', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    ++i;
    if (c == '[') ++brackets;
    if (c == ']' && brackets > 0) --brackets;
    // Inside brackets "gt" and "ge" are operators, never words.
    if ((c == 'g' || c == 'G') && brackets == 0) {
      const std::optional<double> value = wordValue(line, i);
      if (value && (*value == 7 || *value == 8)) return true;
    }
  }
  return false;
}

}  // namespace

const char* machineName(MachineKind kind) { return kind == MachineKind::Lathe ? "lathe" : "mill"; }

bool selectsLatheMode(std::istream& program) {
  std::string line;
  while (std::getline(program, line))
    if (lineSelectsLatheMode(line)) return true;
  return false;
}

bool isLatheTool(const Tool& tool) {
  return tool.insert || tool.orientation != 0 || tool.frontAngle != 0 || tool.backAngle != 0;
}

MachineChoice chooseMachine(std::optional<MachineKind> asked, bool programSelectsLatheMode,
                            const ToolTable& tools) {
  if (asked) return {*asked, std::string("--machine ") + machineName(*asked)};
  if (programSelectsLatheMode)
    return {MachineKind::Lathe, "the program selects a lathe's diameter or radius mode (G7, G8)"};
  for (const Tool& tool : tools.tools)
    if (isLatheTool(tool))
      return {MachineKind::Lathe,
              "T" + std::to_string(tool.number) + " of the tool table is a lathe tool"};
  return {MachineKind::Mill, "the program selects no G7 or G8 and the tool table holds no lathe tool"};
}

}  // namespace gcode
