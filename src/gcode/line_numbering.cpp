#include "gcode/line_numbering.h"

#include <charconv>

namespace gcode {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && isBlank(text[i])) ++i;
  return i;
}

struct Numbered {
  std::string text;
  bool numbered = false;
};

Numbered number(std::string_view line, int lineNumber) {
  std::size_t i = skipBlanks(line, 0);
  if (i < line.size() && line[i] == '%') return {std::string(line), false};

  // The interpreter takes a block delete only as the first character, then the N word.
  if (i < line.size() && line[i] == '/') i = skipBlanks(line, i + 1);
  const std::size_t insertAt = i;
  // The line's own N word; the interpreter ignores blanks inside words, so "N 1 0" is N10.
  std::size_t rest = insertAt;
  if (rest < line.size() && (line[rest] == 'N' || line[rest] == 'n')) {
    ++rest;
    while (rest < line.size() &&
           (isBlank(line[rest]) || (line[rest] >= '0' && line[rest] <= '9') || line[rest] == '.'))
      ++rest;
  }

  const std::string word = "N" + std::to_string(lineNumber) + " ";
  std::string withNumber;
  withNumber.reserve(line.size() + word.size());
  withNumber.append(line.substr(0, insertAt)).append(word).append(line.substr(rest));
  // Past the limit the interpreter refuses the line. When the number alone would push it there,
  // the line goes without one; a line already too long keeps it, so the error names the line.
  auto visibleLength = [](std::string_view text) {
    return !text.empty() && text.back() == '\r' ? text.size() - 1 : text.size();
  };
  if (visibleLength(withNumber) > kInterpreterLineLimit &&
      visibleLength(line) <= kInterpreterLineLimit) {
    std::string without(line.substr(0, insertAt));
    without.append(line.substr(rest));
    return {without, false};
  }
  return {withNumber, true};
}

}  // namespace

std::string numberedLine(std::string_view line, int lineNumber) {
  return number(line, lineNumber).text;
}

NumberingResult numberProgramLines(std::istream& in, std::ostream& out) {
  NumberingResult result;
  std::string line;
  while (std::getline(in, line)) {
    ++result.lines;
    Numbered numbered = number(line, result.lines);
    if (!numbered.numbered) ++result.unnumbered;
    out << numbered.text << '\n';
  }
  return result;
}

std::optional<int> lineNumberOf(std::string_view text) {
  std::size_t i = skipBlanks(text, 0);
  if (i < text.size() && text[i] == '/') i = skipBlanks(text, i + 1);
  if (i >= text.size() || text[i] != 'N') return std::nullopt;
  ++i;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + i || value <= 0) return std::nullopt;
  return value;
}

}  // namespace gcode
