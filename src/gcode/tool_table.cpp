#include "gcode/tool_table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace gcode {
namespace {

constexpr double kMmPerInch = 25.4;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::vector<std::string_view> splitBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

class LineReader {
 public:
  LineReader(const std::string& table, int line)
      : where_(table + ":" + std::to_string(line) + ": ") {}

  [[noreturn]] void fail(const std::string& message) const {
    throw ToolTableError(where_ + message);
  }

  double number(std::string_view what, std::string_view text) const {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
      fail(std::string(what) + " \"" + std::string(text) + "\" is not a number");
    return value;
  }

  int wholeNumber(std::string_view what, std::string_view text) const {
    const double value = number(what, text);
    if (value != std::floor(value) || std::abs(value) > 1e9)
      fail(std::string(what) + " \"" + std::string(text) + "\" is not a whole number");
    return static_cast<int>(value);
  }

 private:
  std::string where_;
};

// corner=R and length=L in the comment; other text is the user's.
void readCommentKeys(const LineReader& reader, std::string_view comment, Tool& tool) {
  for (std::string_view word : splitBlanks(comment)) {
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = word.substr(0, equals);
    const std::string_view value = word.substr(equals + 1);
    if (equalsIgnoringCase(key, "corner"))
      tool.cornerRadius = reader.number("corner radius", value);
    else if (equalsIgnoringCase(key, "length"))
      tool.cuttingLength = reader.number("cutting length", value);
  }
}

Tool readTool(const LineReader& reader, std::string_view words, std::string_view comment,
              int line) {
  Tool tool;
  tool.line = line;
  tool.comment = std::string(comment);
  bool hasNumber = false, hasDiameter = false;
  std::set<char> seen;
  for (std::string_view word : splitBlanks(words)) {
    const char letter = static_cast<char>(lower(word.front()));
    const std::string_view value = word.substr(1);
    if (!seen.insert(letter).second)
      reader.fail(std::string("the word ") + word.front() + " comes twice");
    switch (letter) {
      case 't':
        tool.number = reader.wholeNumber("tool number", value);
        hasNumber = true;
        break;
      case 'p':
        tool.pocket = reader.wholeNumber("pocket", value);
        break;
      case 'd':
        tool.diameter = reader.number("diameter", value);
        hasDiameter = true;
        break;
      case 'x':
        tool.x = reader.number("X offset", value);
        break;
      case 'y':
        tool.y = reader.number("Y offset", value);
        break;
      case 'z':
        tool.z = reader.number("Z offset", value);
        break;
      case 'a':
        tool.a = reader.number("A offset", value);
        break;
      case 'b':
        tool.b = reader.number("B offset", value);
        break;
      case 'c':
        tool.c = reader.number("C offset", value);
        break;
      case 'u':
        tool.u = reader.number("U offset", value);
        break;
      case 'v':
        tool.v = reader.number("V offset", value);
        break;
      case 'w':
        tool.w = reader.number("W offset", value);
        break;
      case 'i':
        tool.frontAngle = reader.number("front angle", value);
        break;
      case 'j':
        tool.backAngle = reader.number("back angle", value);
        break;
      case 'q':
        tool.orientation = reader.wholeNumber("orientation", value);
        break;
      default:
        reader.fail("unknown word \"" + std::string(word) + "\"");
    }
  }
  readCommentKeys(reader, comment, tool);

  if (!hasNumber) reader.fail("a tool needs a tool number (T)");
  if (tool.number < 1) reader.fail("tool number T" + std::to_string(tool.number) + " is below 1");
  const std::string name = "tool T" + std::to_string(tool.number);
  if (!hasDiameter) reader.fail(name + " has no diameter (D)");
  if (tool.diameter <= 0) reader.fail(name + ": the diameter must be more than 0");
  if (tool.cornerRadius < 0 || tool.cornerRadius > tool.diameter / 2)
    reader.fail(name + ": the corner radius must be from 0 to half the diameter");
  if (tool.cuttingLength && *tool.cuttingLength <= 0)
    reader.fail(name + ": the cutting length must be more than 0");
  // The corner is part of the cutting length: a shorter length leaves no body to sweep.
  if (tool.cuttingLength && *tool.cuttingLength <= tool.cornerRadius)
    reader.fail(name + ": the cutting length must be more than the corner radius");
  if (tool.orientation < 0 || tool.orientation > 9)
    reader.fail(name + ": the orientation (Q) must be from 0 to 9");
  return tool;
}

// Shortest text that reads back as the same double.
std::string numberText(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

}  // namespace

const Tool* ToolTable::find(int number) const {
  for (const Tool& tool : tools)
    if (tool.number == number) return &tool;
  return nullptr;
}

const Tool* ToolTable::atSlot(int slot) const {
  return slot >= 1 && static_cast<std::size_t>(slot) <= tools.size() ? &tools[slot - 1] : nullptr;
}

ToolTable parseToolTable(std::string_view text, const std::string& name) {
  ToolTable table;
  std::set<int> numbers;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;

    const std::size_t semicolon = line.find(';');
    const std::string_view words = line.substr(0, semicolon);
    const std::string_view comment =
        semicolon == std::string_view::npos ? std::string_view() : line.substr(semicolon + 1);
    if (splitBlanks(words).empty()) continue;

    const LineReader reader(name, lineNumber);
    Tool tool = readTool(reader, words, comment, lineNumber);
    if (!numbers.insert(tool.number).second)
      reader.fail("tool T" + std::to_string(tool.number) + " is in the table twice");
    if (table.tools.size() == kInterpreterToolLimit)
      reader.fail("more than " + std::to_string(kInterpreterToolLimit) +
                  " tools; the interpreter holds " + std::to_string(kInterpreterToolLimit));
    table.tools.push_back(std::move(tool));
  }
  return table;
}

ToolTable loadToolTable(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec))
    throw ToolTableError(file.string() + ": is a folder, not a tool table");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ToolTableError(file.string() + ": cannot read the tool table");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolTableError(file.string() + ": cannot read the tool table");
  return parseToolTable(text.str(), file.string());
}

std::string interpreterToolTable(const ToolTable& table) {
  std::string text;
  int pocket = 0;
  for (const Tool& tool : table.tools) {
    auto length = [](double mm) { return numberText(mm / kMmPerInch); };
    text += "T" + std::to_string(tool.number) + " P" + std::to_string(++pocket) + " D" +
            length(tool.diameter) + " X" + length(tool.x) + " Y" + length(tool.y) + " Z" +
            length(tool.z) + " A" + numberText(tool.a) + " B" + numberText(tool.b) + " C" +
            numberText(tool.c) + " U" + length(tool.u) + " V" + length(tool.v) + " W" +
            length(tool.w) + " I" + numberText(tool.frontAngle) + " J" +
            numberText(tool.backAngle) + " Q" + std::to_string(tool.orientation) + "\n";
  }
  return text;
}

ToolTable uniformToolTable(int count, double diameter) {
  ToolTable table;
  for (int number = 1; number <= count; ++number) {
    Tool tool;
    tool.number = number;
    tool.pocket = number;
    tool.diameter = diameter;
    table.tools.push_back(tool);
  }
  return table;
}

}  // namespace gcode
