/*
 * Turns the interpreter's printed lines into typed commands, one line at a time and with no state
 * kept between calls. parseCanonLine peels off the running count and the N field, cuts the rest
 * into a name and the text between the parentheses, and hands both to command(), which picks the
 * type by name and reads the words through Arguments. A line of the wrong shape comes back as
 * OtherOutput with its whole text, while a known name with unreadable arguments throws
 * CanonFormatError, so callers must expect both outcomes. argumentNumbers and commandName work on
 * the typed commands afterwards.
 */
#include "gcode/canon.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace gcode {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The carriage return counts as space, so a line ending in CR LF still passes the check for a
// closing parenthesis once trimmed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Commands that have no bearing on the removed volume. The list is of names the interpreter of
// Debian 12 was seen to print; anything else becomes Unknown and is reported as unsupported.
constexpr std::string_view kIgnored[] = {
    "CHANGE_TOOL_NUMBER_DEFAULT",
    "CLAMP_AXIS",
    "DISABLE_ADAPTIVE_FEED",
    "DISABLE_FEED_HOLD",
    "DISABLE_FEED_OVERRIDE",
    "DISABLE_SPEED_OVERRIDE",
    "DWELL",
    "ENABLE_ADAPTIVE_FEED",
    "ENABLE_FEED_HOLD",
    "ENABLE_FEED_OVERRIDE",
    "ENABLE_SPEED_OVERRIDE",
    "FINISH",
    "FLOOD_OFF",
    "FLOOD_ON",
    "LOG",
    "LOGAPPEND",
    "LOGCLOSE",
    "LOGOPEN",
    "MIST_OFF",
    "MIST_ON",
    "ON_RESET",
    "OPTIONAL_PROGRAM_STOP",
    "ORIENT_SPINDLE",
    "PALLET_SHUTTLE",
    "PROGRAM_STOP",
    "SET_CUTTER_RADIUS_COMPENSATION",
    "SET_FEED_MODE",
    "SET_FEED_REFERENCE",
    "SET_FEED_RATE",
    "SET_MOTION_CONTROL_MODE",
    "SET_MOTION_OUTPUT_BIT",
    "SET_NAIVECAM_TOLERANCE",
    "SET_SPINDLE_MODE",
    "SET_SPINDLE_SPEED",
    "SET_TRAVERSE_RATE",
    "SPINDLE_RETRACT",
    "SPINDLE_RETRACT_TRAVERSE",
    "START_CHANGE",
    "START_CUTTER_RADIUS_COMPENSATION",
    "START_SPEED_FEED_SYNC",
    "START_SPEED_FEED_SYNCH",
    "START_SPINDLE_CLOCKWISE",
    "START_SPINDLE_COUNTERCLOCKWISE",
    "STOP_CUTTER_RADIUS_COMPENSATION",
    "STOP_SPEED_FEED_SYNCH",
    "STOP_SPINDLE_TURNING",
    "TURN_PROBE_OFF",
    "TURN_PROBE_ON",
    "UNCLAMP_AXIS",
    "USE_NO_SPINDLE_FORCE",
    "USE_SPINDLE_FORCE",
    "USE_TOOL_LENGTH_OFFSET",
    "WAIT",
};

// A plain scan for an exact match: kIgnored is not in strict alphabetical order, so a binary
// search over it would miss names.
bool isIgnored(std::string_view name) {
  for (std::string_view known : kIgnored)
    if (known == name) return true;
  return false;
}

// The words of one argument list, with conversions that throw CanonFormatError quoting the line.
// It holds views only, so both the line and the argument text must outlive it.
class Arguments {
 public:
  // Runs of separators count as one, so "0 2000.0000" and "0, 2000.0000" both give two words, and
  // an empty place between two commas gives none.
  Arguments(std::string_view line, std::string_view text) : line_(line) {
    // Numbers are separated by commas, and in a few commands by spaces too.
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ',' || isSpace(text[i]))) ++i;
      std::size_t start = i;
      while (i < text.size() && text[i] != ',' && !isSpace(text[i])) ++i;
      if (i > start) words_.push_back(text.substr(start, i - start));
    }
  }

  // Called before words are read by index: at() past the end would throw std::out_of_range, which
  // is not a CanonFormatError.
  void expectCount(std::size_t count) const {
    if (words_.size() != count)
      fail("expected " + std::to_string(count) + " arguments, found " +
           std::to_string(words_.size()));
  }
  double number(std::size_t i) const {
    std::string_view word = words_.at(i);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is dropped first.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so "1.5mm" fails although 1.5 reads. from_chars also accepts
    // "inf" and "nan", which the finiteness test turns away.
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
      fail("\"" + std::string(words_.at(i)) + "\" is not a number");
    return value;
  }
  int integer(std::size_t i) const {
    const std::string_view word = words_.at(i);
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // A word such as "1.0" fails here because reading stops at the point, and a value too large
    // for int fails through the error code.
    if (error != std::errc() || end != word.data() + word.size())
      fail("\"" + std::string(word) + "\" is not a whole number");
    return value;
  }
  // Reads six consecutive words, X to C, starting at `first`; the caller has checked that they
  // exist.
  Axes axes(std::size_t first) const {
    Axes values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = number(first + k);
    return values;
  }
  std::string_view word(std::size_t i) const { return words_.at(i); }
  std::size_t count() const { return words_.size(); }

  // Being noreturn, it can end a branch that has no value to return, as the unknown plane in
  // command() does.
  [[noreturn]] void fail(const std::string& what) const {
    throw CanonFormatError("cannot read the interpreter's output \"" + std::string(line_) +
                           "\": " + what);
  }

 private:
  std::string_view line_;
  std::vector<std::string_view> words_;
};

// The text of COMMENT("...") and MESSAGE("..."): everything between the first and the last quote,
// as printed (the interpreter does not escape quotes inside).
std::string quotedText(std::string_view line, std::string_view arguments) {
  const std::size_t open = arguments.find('"');
  const std::size_t close = arguments.rfind('"');
  // A single quote mark is found by both searches, so close == open means the closing one is
  // missing. An empty text, two quotes side by side, passes and gives an empty string.
  if (open == std::string_view::npos || close == open)
    Arguments(line, arguments).fail("expected a quoted text");
  return std::string(arguments.substr(open + 1, close - open - 1));
}

// Chooses by exact name, and the order matters only at the end: what no branch takes is looked up
// in kIgnored, and the remainder becomes Unknown. Arguments of those last two are kept as raw text
// and not checked here.
CanonCommand command(std::string_view line, std::string_view name, std::string_view argumentText) {
  const Arguments args(line, argumentText);
  if (name == "STRAIGHT_TRAVERSE" || name == "STRAIGHT_FEED" || name == "STRAIGHT_PROBE") {
    args.expectCount(6);
    if (name == "STRAIGHT_TRAVERSE") return StraightTraverse{args.axes(0)};
    if (name == "STRAIGHT_FEED") return StraightFeed{args.axes(0)};
    return StraightProbe{args.axes(0)};
  }
  if (name == "ARC_FEED") {
    // For example (10, 0, 5, 0, 1, -2, 0, 0, 0) ends at (10, 0) about the centre (5, 0), one
    // counterclockwise arc, going to -2 along the normal.
    args.expectCount(9);
    ArcFeed arc;
    arc.firstEnd = args.number(0);
    arc.secondEnd = args.number(1);
    arc.firstAxis = args.number(2);
    arc.secondAxis = args.number(3);
    arc.rotation = args.integer(4);
    arc.axisEnd = args.number(5);
    arc.a = args.number(6);
    arc.b = args.number(7);
    arc.c = args.number(8);
    // The sign gives the direction and the size the number of turns, so zero describes no arc.
    if (arc.rotation == 0) args.fail("an arc with rotation 0");
    return arc;
  }
  if (name == "NURBS_FEED") {
    // "NURBS_FEED(4, ...)"
    if (argumentText.find(',') == std::string_view::npos)
      args.fail("expected the number of control points");
    // Just the first word is read; what follows the comma is not checked.
    return NurbsFeed{args.integer(0)};
  }
  if (name == "SELECT_PLANE") {
    args.expectCount(1);
    const std::string_view plane = args.word(0);
    if (plane == "CANON_PLANE_XY") return SelectPlane{Plane::XY};
    if (plane == "CANON_PLANE_YZ") return SelectPlane{Plane::YZ};
    if (plane == "CANON_PLANE_XZ") return SelectPlane{Plane::XZ};
    // G17.1, G18.1, G19.1 (the UVW planes): the interpreter refuses arcs in them, so straight
    // moves go on as before and the selection is only named as unsupported.
    if (plane == "CANON_PLANE_UNKNOWN") return Unknown{std::string(name), std::string(plane)};
    args.fail("unknown plane");
  }
  if (name == "USE_LENGTH_UNITS") {
    args.expectCount(1);
    if (args.word(0) == "CANON_UNITS_MM") return UseLengthUnits{LengthUnits::Millimetres};
    if (args.word(0) == "CANON_UNITS_INCHES") return UseLengthUnits{LengthUnits::Inches};
    // Centimetres (G-code has no word for them) would need a factor of their own: not guessed.
    return Unknown{std::string(name), std::string(argumentText)};
  }
  if (name == "SELECT_TOOL") {
    args.expectCount(1);
    return SelectTool{args.integer(0)};
  }
  if (name == "CHANGE_TOOL" || name == "CHANGE_TOOL_NUMBER") {
    args.expectCount(1);
    // Both names share one type, and the flag lets commandName give back the right one.
    return ChangeTool{args.integer(0), name == "CHANGE_TOOL_NUMBER"};
  }
  if (name == "SET_G5X_OFFSET") {
    args.expectCount(7);
    // Word 0 is the offset system and words 1 to 6 the axes, hence seven.
    return SetG5xOffset{args.integer(0), args.axes(1)};
  }
  if (name == "SET_G92_OFFSET") {
    args.expectCount(6);
    return SetG92Offset{args.axes(0)};
  }
  if (name == "SET_XY_ROTATION") {
    args.expectCount(1);
    return SetXYRotation{args.number(0)};
  }
  // Takes the raw text, not the split words, so commas and runs of spaces in the comment survive.
  if (name == "COMMENT") return Comment{quotedText(line, argumentText)};
  if (name == "MESSAGE") return Message{quotedText(line, argumentText)};
  if (name == "PROGRAM_END") return ProgramEnd{};
  if (isIgnored(name)) return Ignored{std::string(name), std::string(argumentText)};
  return Unknown{std::string(name), std::string(argumentText)};
}

// Capitals, digits and underscores only. This keeps printed text that happens to contain
// parentheses, such as "Depth (mm)", from being taken for an unknown command.
bool isCommandName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || isDigit(c) || c == '_')) return false;
  return true;
}

}  // namespace

CanonLine parseCanonLine(std::string_view line) {
  // "%5d ", then "N" and the N word's digits padded with spaces to seven characters, or "N..... ".
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t countStart = i;
  while (i < line.size() && isDigit(line[i])) ++i;
  long long sequence = 0;
  // At least one digit is needed, and a count too large for long long makes the line OtherOutput.
  const bool hasCount =
      i > countStart &&
      std::from_chars(line.data() + countStart, line.data() + i, sequence).ec == std::errc();
  if (!hasCount || i >= line.size() || line[i] != ' ')
    return {0, 0, OtherOutput{std::string(line)}};
  ++i;

  // The N field; the interpreter leaves it out altogether for a line of nothing but blanks.
  int programLine = 0;
  // The placeholder leaves programLine at 0, the value for a line without an N word.
  if (line.substr(i, 6) == "N.....") {
    i += 6;
  } else if (i + 1 < line.size() && line[i] == 'N' && isDigit(line[i + 1])) {
    // The digit required after N keeps a name like NURBS_FEED whole when the N field is absent;
    // here the N is stepped over and the digits read.
    const std::size_t digitsStart = ++i;
    while (i < line.size() && isDigit(line[i])) ++i;
    if (std::from_chars(line.data() + digitsStart, line.data() + i, programLine).ec != std::errc())
      return {0, 0, OtherOutput{std::string(line)}};
  }
  while (i < line.size() && line[i] == ' ') ++i;

  // The first opening and the last closing parenthesis bound the arguments, so COMMENT("drill
  // (deep)") keeps its inner pair.
  const std::size_t open = line.find('(', i);
  const std::string_view rest = trim(line.substr(i));
  if (open == std::string_view::npos || rest.empty() || rest.back() != ')')
    return {0, 0, OtherOutput{std::string(line)}};
  // Nothing is trimmed from the name, so a space before the parenthesis makes the line
  // OtherOutput.
  const std::string_view name = line.substr(i, open - i);
  if (!isCommandName(name)) return {0, 0, OtherOutput{std::string(line)}};
  // The check on `rest` guarantees a closing parenthesis after `open`, so the length below cannot
  // wrap around.
  const std::size_t close = line.rfind(')');
  const std::string_view arguments = line.substr(open + 1, close - open - 1);
  return {sequence, programLine, command(line, name, arguments)};
}

std::vector<double> argumentNumbers(const Ignored& command) {
  // Rebuilt for error messages, since an Ignored keeps neither its count nor its N word. It needs
  // a name of its own because Arguments holds just a view of it.
  const std::string line = command.name + "(" + command.arguments + ")";
  const Arguments args(line, command.arguments);
  std::vector<double> numbers;
  // An empty argument list gives an empty vector; a word that is no number throws, so this suits
  // commands with numeric arguments, not logged text.
  for (std::size_t i = 0; i < args.count(); ++i) numbers.push_back(args.number(i));
  return numbers;
}

std::string commandName(const CanonCommand& command) {
  // One overload for each alternative and no catch-all, so a type added to CanonCommand does not
  // compile until it is named here.
  struct Namer {
    std::string operator()(const StraightTraverse&) const { return "STRAIGHT_TRAVERSE"; }
    std::string operator()(const StraightFeed&) const { return "STRAIGHT_FEED"; }
    std::string operator()(const StraightProbe&) const { return "STRAIGHT_PROBE"; }
    std::string operator()(const ArcFeed&) const { return "ARC_FEED"; }
    std::string operator()(const NurbsFeed&) const { return "NURBS_FEED"; }
    std::string operator()(const SelectPlane&) const { return "SELECT_PLANE"; }
    std::string operator()(const UseLengthUnits&) const { return "USE_LENGTH_UNITS"; }
    std::string operator()(const SelectTool&) const { return "SELECT_TOOL"; }
    std::string operator()(const ChangeTool& c) const {
      return c.numberOnly ? "CHANGE_TOOL_NUMBER" : "CHANGE_TOOL";
    }
    std::string operator()(const SetG5xOffset&) const { return "SET_G5X_OFFSET"; }
    std::string operator()(const SetG92Offset&) const { return "SET_G92_OFFSET"; }
    std::string operator()(const SetXYRotation&) const { return "SET_XY_ROTATION"; }
    std::string operator()(const Comment&) const { return "COMMENT"; }
    std::string operator()(const Message&) const { return "MESSAGE"; }
    std::string operator()(const ProgramEnd&) const { return "PROGRAM_END"; }
    std::string operator()(const Ignored& c) const { return c.name; }
    std::string operator()(const Unknown& c) const { return c.name; }
    std::string operator()(const OtherOutput&) const { return ""; }
  };
  return std::visit(Namer{}, command);
}

}  // namespace gcode
