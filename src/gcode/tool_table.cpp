/*
 * Turns the text of a tool table into checked tools in mm, and writes a table back as text in inch
 * units for the interpreter. Loading reads the whole file and hands it to the parser, which goes
 * line by line: the words before a semicolon fill in one tool, and the comment's key=value words
 * add milling sizes or describe a lathe insert. Insert keys are gathered first and then resolved
 * together with the tool's orientation, angles and diameter, as these depend on one another. The
 * first bad entry raises ToolTableError with the table's name and line, so no partly read table is
 * returned. The lookups rely on the tools keeping the order of the table.
 */
#include "gcode/tool_table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <utility>
#include <set>
#include <sstream>
#include <system_error>

#include "cli/messages.h"

namespace gcode {
namespace {

// Tool lengths are held in mm and divided by this when the interpreter's table is written; 12.7 mm
// becomes 0.5.
constexpr double kMmPerInch = 25.4;

// Shortest text that reads back as the same double.
std::string numberText(double value) {
  char buffer[32];
  // The buffer holds the shortest form of any double, so the fallback is there for the error
  // result alone. to_chars writes no terminating zero, hence the string is built from the two
  // ends. It also ignores the locale, so the decimal sign is always a point.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// The character tests and lower() cover ASCII only and ignore the locale, so other bytes are
// neither digits nor letters and pass through lower() unchanged.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The words are views into `text`, which must outlive them. None is ever empty, which lets
// readTool take front() of a word unchecked. A carriage return counts as a blank, so lines ending
// in CR LF read like the others.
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

// Reads the values of one table line and raises its errors. The prefix "table:line: " is built
// once, so a message raised deep in the insert checks still names the place in the file.
class LineReader {
 public:
  LineReader(const std::string& table, int line)
      : where_(table + ":" + std::to_string(line) + ": ") {}

  [[noreturn]] void fail(const std::string& message) const {
    throw ToolTableError(where_ + message);
  }

  double number(std::string_view what, std::string_view text) const {
    std::string_view digits = text;
    // from_chars takes a minus sign but not a plus, so a leading plus is dropped first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up, so "12mm" and "12,5" are refused rather than read as 12.
    // from_chars also accepts "inf" and "nan", which the finite test turns away. A bare letter
    // such as "D" arrives here as empty text and is refused too.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
      fail(std::string(what) + " \"" + std::string(text) + "\" is not a number");
    return value;
  }

  int wholeNumber(std::string_view what, std::string_view text) const {
    const double value = number(what, text);
    // The bound of 1e9 keeps the cast to int within range. "3.0" passes as 3, "3.5" does not.
    if (value != std::floor(value) || std::abs(value) > 1e9)
      fail(std::string(what) + " \"" + std::string(text) + "\" is not a whole number");
    return static_cast<int>(value);
  }

 private:
  std::string where_;
};

constexpr std::string_view kInsertKeys[] = {"insert", "shape", "ic", "nose", "side"};

bool isInsertKey(std::string_view key) {
  for (std::string_view known : kInsertKeys)
    if (equalsIgnoringCase(key, known)) return true;
  return false;
}

// A lathe tool's comment is held to the insert keys strictly, so other key=value words, corner=
// and length= among them, are refused. Both the parser and requireLatheKeys use this check.
void requireInsertKey(const LineReader& reader, std::string_view key) {
  if (!isInsertKey(key))
    reader.fail("unknown key \"" + std::string(key) +
                "\" in a lathe tool's comment (its keys: insert, shape, ic, nose, side)");
}

// The key=value words of a comment; other text is the user's.
std::vector<std::pair<std::string_view, std::string_view>> commentKeys(std::string_view comment) {
  // Keys and values are views into `comment`. A word is split at its first equals sign, so "a=b=c"
  // gives the key "a" and the value "b=c"; words without one are skipped.
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  for (std::string_view word : splitBlanks(comment)) {
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos)
      keys.emplace_back(word.substr(0, equals), word.substr(equals + 1));
  }
  return keys;
}

// What the insert keys of a comment say, before they are checked against one another.
struct InsertKeys {
  // The optionals keep "not given" apart from a given zero: makeInsert falls back to other sources
  // for the first and checks the second.
  std::optional<std::string> designation;
  std::optional<char> shape;
  std::optional<double> inscribed, nose;
  std::string side;
  bool any = false;
};

// A milling tool's other key=value words are the comment's own text ("coolant=on"), but one that
// reads as a misspelt key ("lenght=20") would leave the tool without the size it was meant to give.
void refuseMisspeltMillingKey(const LineReader& reader, std::string_view key) {
  if (equalsIgnoringCase(key, "corner") || equalsIgnoringCase(key, "length")) return;
  const std::vector<std::string> near = cli::nearNames(key, {"corner", "length"});
  if (!near.empty())
    reader.fail("unknown key \"" + std::string(key) + "\" in a milling tool's comment; did you mean " +
                near.front() + "? (its keys: corner, length)");
}

// corner=R and length=L of a milling tool, or the insert keys of a lathe tool.
void readCommentKeys(const LineReader& reader, std::string_view comment, bool lathe, Tool& tool,
                     InsertKeys& insert) {
  for (const auto& [key, value] : commentKeys(comment)) {
    // For a lathe tool the check leaves just the insert keys, so the corner and length branches
    // below serve milling tools. When a key comes twice, the later value replaces the earlier one.
    if (lathe) requireInsertKey(reader, key);
    else refuseMisspeltMillingKey(reader, key);
    if (equalsIgnoringCase(key, "corner")) {
      tool.cornerRadius = reader.number("corner radius", value);
    } else if (equalsIgnoringCase(key, "length")) {
      tool.cuttingLength = reader.number("cutting length", value);
    } else if (equalsIgnoringCase(key, "insert")) {
      insert.designation = std::string(value);
    } else if (equalsIgnoringCase(key, "shape")) {
      if (value.size() != 1) reader.fail("shape \"" + std::string(value) + "\" is not one letter");
      // The letter is stored in upper case, as noseAngle knows upper case alone. A character that
      // is no letter ends up as something noseAngle does not know, and makeInsert refuses it.
      insert.shape = static_cast<char>(lower(value.front()) - 'a' + 'A');
    } else if (equalsIgnoringCase(key, "ic")) {
      insert.inscribed = reader.number("inscribed circle", value);
    } else if (equalsIgnoringCase(key, "nose")) {
      insert.nose = reader.number("nose radius", value);
    } else if (equalsIgnoringCase(key, "side")) {
      insert.side.clear();
      for (char c : value) insert.side += lower(c);
    }
  }
}

bool hasInsertKey(std::string_view comment) {
  for (const auto& [key, value] : commentKeys(comment))
    if (isInsertKey(key)) return true;
  return false;
}

// Inscribed circles of the inch series most inserts are made in, mm.
constexpr double kInchInscribedCircles[] = {3.97,  4.76,  5.56,   6.35,  7.94, 9.525,
                                            12.7,  15.875, 19.05, 22.225, 25.4, 31.75};

// The edge length of an insert of inscribed circle d: what its designation's size digits give
// with the decimals dropped.
double edgeLength(char shape, double d) {
  // An equilateral triangle's side is the square root of 3 times its inscribed circle. A rhombus
  // is as high as its inscribed circle is wide, so its side is that width over the sine of the
  // nose angle: D with 12.7 gives 12.7 / sin 55° = 15.5. A round shape must not come here, since
  // its nose angle of 0 would divide by zero.
  if (shape == 'T') return d * std::sqrt(3.0);
  if (shape == 'S') return d;
  return d / std::sin(noseAngle(shape) * std::numbers::pi / 180);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Shape, inscribed circle and nose radius of an ISO designation such as DNMG150608 or RCMT10T3M0.
void readDesignation(const LineReader& reader, const std::string& text, char& shape, double& inscribed, std::optional<double>& nose) {
  auto fail = [&] {
    reader.fail("insert \"" + text +
                "\" is not an ISO designation such as DNMG150608 (shape, three letters, size, "
                "thickness and nose digits)");
  };
  // The length is checked before the characters are indexed, and fail() does not return. Of the
  // ten characters, the first gives the shape, the fifth and sixth the size and the last two the
  // nose; the rest are checked for their kind only. Characters after the tenth are not looked at.
  if (text.size() < 10) fail();
  for (int i = 0; i < 4; ++i)
    if (!isLetter(text[i])) fail();
  for (int i : {4, 5, 7})
    if (!isDigit(text[i])) fail();
  if (!isDigit(text[6]) && lower(text[6]) != 't') fail();
  shape = static_cast<char>(lower(text[0]) - 'a' + 'A');
  if (noseAngle(shape) == 0 && shape != 'R')
    reader.fail("unknown insert shape letter '" + std::string(1, text[0]) +
                "' (known: C, D, V, T, S, R)");
  const int size = (text[4] - '0') * 10 + (text[5] - '0');
  if (shape == 'R') {
    inscribed = size;
  } else {
    // The size digits are the edge length in whole mm; the inch series' 21.997 is written 22.
    inscribed = 0;
    // Looks for the inch size whose edge, decimals dropped, equals the size digits. For DNMG1506..
    // the edge of 12.7 is 15.5, so 15 gives 12.7. The added 0.01 lifts T's 21.997 to 22.007, which
    // would otherwise drop to 21 and miss a written 22.
    for (double d : kInchInscribedCircles)
      if (static_cast<int>(std::floor(edgeLength(shape, d) + 0.01)) == size) inscribed = d;
    // No inch size fits, so the digits are taken as the exact edge length and edgeLength is turned
    // round: S with 10 gives an inscribed circle of 10 mm.
    if (inscribed == 0)
      inscribed = shape == 'T' ? size / std::sqrt(3.0)
                               : shape == 'S' ? size
                                              : size * std::sin(noseAngle(shape) * std::numbers::pi / 180);
  }
  const std::string noseDigits = text.substr(8, 2);
  if (lower(noseDigits[0]) == 'm' && noseDigits[1] == '0') {
    if (shape != 'R') reader.fail("insert \"" + text + "\": M0 names no nose radius; only a round insert has none");
  } else if (isDigit(noseDigits[0]) && isDigit(noseDigits[1])) {
    // The digits are tenths of a millimetre: 08 is 0.8 and 12 is 1.2. A round insert's digits are
    // left aside, because makeInsert sets its nose to half the inscribed circle.
    if (shape != 'R') nose = ((noseDigits[0] - '0') * 10 + (noseDigits[1] - '0')) / 10.0;
  } else {
    fail();
  }
}

// LinuxCNC's orientation codes: the nose centre's offset from the control point in nose radii,
// (X, Z), which is the side of the nose the body lies on.
constexpr int kOrientationOffsets[10][2] = {{0, 0},  {1, -1}, {1, 1}, {-1, 1}, {-1, -1},
                                            {0, -1}, {1, 0},  {0, 1}, {-1, 0}, {0, 0}};

// The angle of a direction of the drawing's lathe plane (x along the spindle, y the radius), degrees
// in [0, 360).
double normalisedDegrees(double a) {
  // fmod keeps the sign of its first argument, so -87 stays -87 and needs the full turn added to
  // become 273.
  a = std::fmod(a, 360);
  return a < 0 ? a + 360 : a;
}

// Settles what the insert keys mean together: first shape, size and nose, then the hand of the
// holder, last the directions of the two cutting edges. The tool must already have its diameter,
// orientation and angles, as the defaults and checks draw on them.
Insert makeInsert(const LineReader& reader, const std::string& name, const Tool& tool,
                  const InsertKeys& keys, bool hasFront, bool hasBack) {
  Insert insert;
  std::optional<double> nose;
  double inscribed = 0;
  char shape = 0;
  // The designation is read first so that a separate shape=, ic= or nose= replaces what it says.
  if (keys.designation) readDesignation(reader, *keys.designation, shape, inscribed, nose);
  if (keys.shape) shape = *keys.shape;
  if (keys.inscribed) inscribed = *keys.inscribed;
  if (keys.nose) nose = keys.nose;
  if (shape == 0) reader.fail(name + ": an insert needs its shape (shape= or insert=)");
  if (noseAngle(shape) == 0 && shape != 'R')
    reader.fail(name + ": unknown insert shape letter '" + std::string(1, shape) +
                "' (known: C, D, V, T, S, R)");
  if (!keys.inscribed && !keys.designation)
    reader.fail(name + ": an insert needs its size (ic= or insert=)");
  // A designation can still bring a size of 0, when its size digits are 00, so the test covers
  // both sources.
  if (!std::isfinite(inscribed) || inscribed <= 0)
    reader.fail(name + ": the insert's inscribed circle must be more than 0");
  insert.shape = shape;
  insert.inscribed = inscribed;
  if (shape == 'R') {
    if (keys.nose) reader.fail(name + ": a round insert's nose is half its size; give ic=");
    insert.noseRadius = inscribed / 2;
  } else {
    // The nose comes from nose=, else from the designation, else from the D word as a nose
    // diameter: D0.8 gives a radius of 0.4.
    insert.noseRadius = nose.value_or(tool.diameter / 2);
    if (insert.noseRadius <= 0) reader.fail(name + ": the nose radius must be more than 0");
    if (insert.noseRadius >= inscribed / 2)
      reader.fail(name + ": a nose radius of " + numberText(insert.noseRadius) +
                  " mm is too large for an insert of " + numberText(inscribed) +
                  " mm inscribed circle (it must be less than half of it)");
  }
  // This must come before the offsets are looked up, since the orientation is the index into that
  // table. Q0, which readTool accepts for a tool without an insert, is refused here.
  if (tool.orientation < 1 || tool.orientation > 9)
    reader.fail(name + ": an insert's orientation (Q) must be from 1 to 9");
  const int dx = kOrientationOffsets[tool.orientation][0];
  const int dz = kOrientationOffsets[tool.orientation][1];
  std::string side = keys.side;
  // Without side=, the hand follows from where the body lies along Z: Q2 has the offset +1 and is
  // right, Q1 has -1 and is left, Q6 has 0 and is neutral.
  if (side.empty()) side = dz > 0 ? "right" : dz < 0 ? "left" : "neutral";
  if (side != "right" && side != "left" && side != "neutral")
    reader.fail(name + ": side \"" + side + "\" is not right, left or neutral");
  // Only a hand opposite to the body's Z side is refused. Neutral fits any orientation, and an
  // orientation with no Z offset takes any hand.
  if ((side == "right" && dz < 0) || (side == "left" && dz > 0))
    reader.fail(name + ": a " + side + " hand holder does not fit orientation Q" +
                std::to_string(tool.orientation));
  if (shape == 'R') return insert;

  const double angle = noseAngle(shape);
  if (hasFront != hasBack) reader.fail(name + ": give both the front angle I and the back angle J, or neither");
  if (hasFront) {
    // The difference is brought into one turn, and the shorter way round is the angle between the
    // edges. With I100 and J45.3 it is 305.3, so the spread is 54.7, within half a degree of the
    // 55 of a D insert.
    const double apart = normalisedDegrees(tool.backAngle - tool.frontAngle);
    const double spread = std::min(apart, 360 - apart);
    if (std::abs(spread - angle) > 0.5)
      reader.fail(name + ": I and J lie " + numberText(spread) + " degrees apart; a " +
                  std::string(1, shape) + " insert's nose is " + numberText(angle) + " degrees");
    insert.frontAngle = normalisedDegrees(tool.frontAngle);
    // Exactly the nose angle from the front edge, on J's side.
    insert.backAngle = normalisedDegrees(tool.frontAngle + (apart <= 180 ? angle : -angle));
    return insert;
  }
  // The body's side of the axis; an orientation along the axis counts as outside turning.
  const double sx = dx < 0 ? -1 : 1;
  if (side == "neutral") {
    // A neutral insert is set evenly about the direction from the control point to the nose
    // centre. Q6 points along 90, so a D insert gets 117.5 and 62.5. Q9 has no direction of its
    // own and takes 90 as well.
    const double centre = dx == 0 && dz == 0 ? 90 : std::atan2(dx, dz) * 180 / std::numbers::pi;
    insert.frontAngle = normalisedDegrees(centre + angle / 2);
    insert.backAngle = normalisedDegrees(centre - angle / 2);
    return insert;
  }
  const double approach = shape == 'C' ? 95 : shape == 'S' ? 75 : 93;
  // A right hand holder's leading edge faces -Z at the approach angle to the cut; a left one is
  // its mirror image across the radius.
  double front = sx * (180 - approach), back = sx * (180 - approach - angle);
  if (side == "left") {
    front = 180 - front;
    back = 180 - back;
  }
  insert.frontAngle = normalisedDegrees(front);
  insert.backAngle = normalisedDegrees(back);
  return insert;
}

// Builds one tool from its line. The words are read first in any order, then the comment, and the
// checks that compare values come last, when both sources are in.
Tool readTool(const LineReader& reader, std::string_view words, std::string_view comment,
              int line) {
  Tool tool;
  tool.line = line;
  tool.comment = std::string(comment);
  bool hasNumber = false, hasDiameter = false, hasFront = false, hasBack = false;
  std::set<char> seen;
  for (std::string_view word : splitBlanks(words)) {
    const char letter = static_cast<char>(lower(word.front()));
    const std::string_view value = word.substr(1);
    // The letter is already in lower case, so "X1 x2" counts as a repeat and is refused rather
    // than letting the second value win.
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
        // A flag is kept beside the value because I0 is a valid angle and could not be told from a
        // missing word by its number.
        hasFront = true;
        break;
      case 'j':
        tool.backAngle = reader.number("back angle", value);
        hasBack = true;
        break;
      case 'q':
        tool.orientation = reader.wholeNumber("orientation", value);
        break;
      default:
        reader.fail("unknown word \"" + std::string(word) + "\"");
    }
  }
  const bool insertKeys = hasInsertKey(comment);
  const bool lathe = insertKeys || hasFront || hasBack || tool.orientation != 0;
  InsertKeys keys;
  readCommentKeys(reader, comment, lathe, tool, keys);

  // The number is checked before the rest because the messages after it name the tool by it.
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
  // A lathe tool described by I, J or Q alone gets no insert.
  if (insertKeys) tool.insert = makeInsert(reader, name, tool, keys, hasFront, hasBack);
  return tool;
}

}  // namespace

// Included angle of the nose in degrees. 0 stands both for a round insert and for an unknown
// letter, so callers test for 'R' separately. The letter must be in upper case.
double noseAngle(char shape) {
  switch (shape) {
    case 'C': return 80;
    case 'D': return 55;
    case 'V': return 35;
    case 'T': return 60;
    case 'S': return 90;
    default: return 0;
  }
}

// Holds all tools of the table to the lathe rule, also those the parser took for milling tools,
// whose comments may carry words such as "coolant=on". The reader is rebuilt from the stored name
// and line, so the error points to the same place as one from parsing.
void requireLatheKeys(const ToolTable& table) {
  for (const Tool& tool : table.tools) {
    const LineReader reader(table.name, tool.line);
    for (const auto& [key, value] : commentKeys(tool.comment)) requireInsertKey(reader, key);
  }
}

// The result points into the table and holds only while its tools are not changed. Null means that
// no tool has the number.
const Tool* ToolTable::find(int number) const {
  for (const Tool& tool : tools)
    if (tool.number == number) return &tool;
  return nullptr;
}

// Slots count from 1 in table order, as the P numbers written by interpreterToolTable do; a tool's
// own pocket word plays no part. A slot out of range gives null.
const Tool* ToolTable::atSlot(int slot) const {
  return slot >= 1 && static_cast<std::size_t>(slot) <= tools.size() ? &tools[slot - 1] : nullptr;
}

const Tool* ToolTable::startingTool() const {
  // A lone tool is taken whatever its number; otherwise T1, and failing that the first in the
  // table. Only an empty table gives null.
  const Tool* tool = tools.size() == 1 ? &tools.front() : find(1);
  return tool || tools.empty() ? tool : &tools.front();
}

ToolTable parseToolTable(std::string_view text, const std::string& name) {
  ToolTable table;
  table.name = name;
  std::set<int> numbers;
  int lineNumber = 0;
  std::size_t start = 0;
  // The bound includes text.size(), so a last line without a line break is read too. After it
  // `start` lies one past the size, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines are counted before they are skipped, which keeps the numbers in
    // messages equal to those of the file.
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
    // Tested before the tool is added, so a table of exactly the limit is accepted and one more is
    // refused.
    if (table.tools.size() == kInterpreterToolLimit)
      reader.fail("more than " + std::to_string(kInterpreterToolLimit) +
                  " tools; the interpreter holds " + std::to_string(kInterpreterToolLimit));
    table.tools.push_back(std::move(tool));
  }
  return table;
}

ToolTable loadToolTable(const std::filesystem::path& file) {
  std::error_code ec;
  // Some platforms let a folder be opened as a file, so it is ruled out first. With the error code
  // given, a path that cannot be examined does not throw here and goes on to the open below.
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
    // The pocket written is the tool's place in the table, not its P word, so that a slot number
    // leads back through atSlot to the same tool: T7 as third entry is written T7 P3. Offsets
    // along X, Y, Z, U, V and W and the diameter go out in inches, while the angles stay in
    // degrees.
    text += "T" + std::to_string(tool.number) + " P" + std::to_string(++pocket) + " D" +
            length(tool.diameter) + " X" + length(tool.x) + " Y" + length(tool.y) + " Z" +
            length(tool.z) + " A" + numberText(tool.a) + " B" + numberText(tool.b) + " C" +
            numberText(tool.c) + " U" + length(tool.u) + " V" + length(tool.v) + " W" +
            length(tool.w) + " I" + numberText(tool.frontAngle) + " J" +
            numberText(tool.backAngle) + " Q" + std::to_string(tool.orientation) + "\n";
  }
  return text;
}

// Makes tools 1 to `count` of one diameter, number and pocket alike. A count of 0 or less gives an
// empty table.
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
