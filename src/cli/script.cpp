/*
 * Turns script text into statements, one line at a time, by recursive descent over a cursor in the
 * current line. A line becomes a call, a put or a directive, or nothing when it is blank or a
 * comment, and the first mistake ends the parse with a SyntaxError that carries its position. The
 * cursor and counters start afresh on each line, but the names kept by `let` carry over, so the
 * lines of a script must go through one parser in order.
 */
#include "cli/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>

#include "automation/type_info.h"
#include "cli/json.h"

namespace cli {

SyntaxError::SyntaxError(const std::string& script, Position at, std::string message)
    : std::runtime_error(script + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                         message),
      at_(at),
      message_(std::move(message)) {}

int Script::callCount() const {
  return static_cast<int>(std::count_if(statements.begin(), statements.end(), callsComponent));
}

std::string nameKey(std::string_view name) {
  std::string key(name);
  // "Box1" and "BOX1" both become "box1". The cast matters because std::tolower is undefined for
  // negative char values, which UTF-8 bytes can be.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

namespace {

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Points are one level deep and lists of points two; the limit keeps a hostile script from
// exhausting the stack here and in everything that walks the values after.
constexpr int kMaxNesting = 64;

}  // namespace

// Parses the statements of one script, a line at a time; strings cannot span lines.
class ScriptParser::Impl {
 public:
  explicit Impl(std::string scriptName) : script_(std::move(scriptName)) {}

  // The text is only viewed, not copied, so it must stay alive during the call; the statement
  // returned owns its strings.
  std::optional<Statement> parse(std::string_view text, int lineNumber) {
    // Some editors start a UTF-8 file with a byte order mark; it is no part of the first line.
    if (lineNumber == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Lines are split at the line feed, so a file with CRLF endings leaves a carriage return here,
    // which would otherwise count as an unexpected character.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line_ = text;
    lineNumber_ = lineNumber;
    pos_ = 0;
    // These describe bytes of the previous line and would give wrong columns if they were kept.
    countedPos_ = 0;
    countedColumn_ = 1;
    values_ = 0;
    if (text.size() > kMaxStatementBytes)
      fail({lineNumber, 1}, "the line is longer than " + std::to_string(kMaxStatementBytes >> 20) +
                                " MiB (a statement is at most that long)");
    return parseLine();
  }

 private:
  // --- cursor ---
  Position here() const { return positionOf(pos_); }
  // Every value asks for its position, so columns are counted on from the last one asked for:
  // counting from the start of the line each time made a long line quadratic.
  Position positionOf(size_t pos) const {
    pos = std::min(pos, line_.size());
    // Going backwards, as for the start of a malformed number, means counting again from column 1.
    if (pos < countedPos_) countedPos_ = 0, countedColumn_ = 1;
    // UTF-8 continuation bytes have the top bits 10 and are not counted, so a two-byte "é" moves
    // the column on by one, not two.
    for (; countedPos_ < pos; ++countedPos_)
      if ((static_cast<unsigned char>(line_[countedPos_]) & 0xC0) != 0x80) ++countedColumn_;
    return {lineNumber_, countedColumn_};
  }
  [[noreturn]] void fail(Position at, const std::string& message) const {
    throw SyntaxError(script_, at, message);
  }
  [[noreturn]] void fail(const std::string& message) const { fail(here(), message); }

  bool atEnd() const { return pos_ >= line_.size(); }
  // A raw NUL in the line looks the same as the end here; where that matters, as in describeHere,
  // atEnd() decides.
  char peek() const { return atEnd() ? '\0' : line_[pos_]; }
  void skipSpace() {
    while (!atEnd() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }
  // True at the end of the line or at a comment, after white space.
  bool atStatementEnd() {
    // This moves the cursor past the white space, also when the answer is false.
    skipSpace();
    return atEnd() || peek() == '#';
  }
  bool take(char c) {
    // The white space stays skipped even when the character is not there, so messages made after a
    // failed take() point at the next real character.
    skipSpace();
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  std::string identifier() {
    const size_t start = pos_;
    while (!atEnd() && isIdentChar(line_[pos_])) ++pos_;
    return std::string(line_.substr(start, pos_ - start));
  }
  // What is at the cursor, fit for a message: a character in quotes, or a byte that is no
  // printable character by its value (a raw NUL or a stray byte would garble the message).
  std::string describeHere() const {
    if (atEnd()) return "the end of the line";
    const unsigned char c = static_cast<unsigned char>(peek());
    if (c >= 0x20 && c < 0x7F) return "'" + std::string(1, peek()) + "'";
    if (const size_t length = c >= 0x80 ? utf8SequenceLength(line_, pos_) : 0; length > 0)
      return "'" + std::string(line_.substr(pos_, length)) + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", static_cast<unsigned>(c));
    return text;
  }

  // --- statements ---
  std::optional<Statement> parseLine() {
    if (atStatementEnd()) return std::nullopt;
    Statement statement;
    statement.at = here();
    const size_t start = pos_;
    if (peek() == '@') {
      parseDirective(statement);
    } else if (isIdentStart(peek())) {
      parseCallOrPut(statement);
    } else {
      fail("expected an operation, 'let' or a directive, found " + describeHere());
    }
    // A statement must use up its line. A call with arguments could have gone on with another one,
    // hence the message that offers a comma.
    if (!atStatementEnd()) {
      fail(statement.kind == StatementKind::Call && !statement.args.empty()
               ? "expected ',' or the end of the line, found " + describeHere()
               : "unexpected " + describeHere() + " after the statement");
    }
    // The end check has already moved the cursor to the comment or the line's end, so trailing
    // blanks are cut: `Move 1, 2  # note` is kept as `Move 1, 2`.
    statement.source = std::string(line_.substr(start, pos_ - start));
    while (!statement.source.empty() && (statement.source.back() == ' ' || statement.source.back() == '\t'))
      statement.source.pop_back();
    // The name is added only once its statement has parsed, so `let a = Move a` fails unless an
    // earlier line keeps a.
    if (!statement.let.empty()) names_.insert(nameKey(statement.let));
    return statement;
  }

  void parseCallOrPut(Statement& statement) {
    std::string word = identifier();
    if (equalsKeyword(word, "let")) {
      skipSpace();
      const Position nameAt = here();
      if (!isIdentStart(peek())) fail("expected a name after 'let'");
      std::string name = identifier();
      if (isReserved(name)) fail(nameAt, "'" + name + "' is a reserved word");
      if (!take('=')) fail("expected '=' after 'let " + name + "'");
      skipSpace();
      // Errors of a `let` statement are reported at the operation, not at the word let, while
      // source still holds the whole statement.
      statement.at = here();
      if (!isIdentStart(peek())) fail("expected an operation after '='");
      statement.op = identifier();
      statement.let = std::move(name);
      parseArguments(statement);
      return;
    }
    statement.op = std::move(word);
    // Looking for '=' skips white space, but parseArguments must see whether a space follows the
    // name, so the cursor is put back here when it is no put.
    const size_t afterName = pos_;
    skipSpace();
    if (peek() == '=') {
      ++pos_;
      statement.kind = StatementKind::Put;
      skipSpace();
      if (atStatementEnd()) fail("expected a value after '='");
      statement.args.push_back(parseValue());
      return;
    }
    pos_ = afterName;
    parseArguments(statement);
  }

  // The arguments after an operation name; the cursor is just after the name.
  void parseArguments(Statement& statement) {
    statement.kind = StatementKind::Call;
    // `Move"a"` and `Move(1)` are refused here, while a comment may follow the name directly.
    if (!atEnd() && peek() != ' ' && peek() != '\t' && peek() != '#')
      fail("expected a space after '" + statement.op + "', found " + describeHere());
    if (atStatementEnd()) return;
    // After a comma a value is required, so `Move 1,` fails in parseValue with the end of the line
    // found.
    do {
      skipSpace();
      statement.args.push_back(parseValue());
    } while (take(','));
  }

  // --- directives ---
  void parseDirective(Statement& statement) {
    ++pos_;
    const Position wordAt = here();
    const std::string word = identifier();
    if (equalsKeyword(word, "stock")) {
      skipSpace();
      const Position kindAt = here();
      const std::string kind = identifier();
      if (equalsKeyword(kind, "box")) {
        statement.kind = StatementKind::StockBox;
        // The count is settled here, which is what lets the runner index the numbers without
        // checking.
        statement.numbers = numbers(6, "@stock box");
      } else if (equalsKeyword(kind, "cylinder")) {
        statement.kind = StatementKind::StockCylinder;
        statement.numbers = numbers(3, "@stock cylinder");
        // The third number is the radius, after x0 and x1. A zero or negative one is refused while
        // parsing, before a drawing is involved.
        if (statement.numbers[2] <= 0) fail(kindAt, "@stock cylinder needs a radius above 0");
      } else if (equalsKeyword(kind, "step")) {
        statement.kind = StatementKind::StockStep;
        skipSpace();
        if (peek() != '"') fail("@stock step takes a file name in quotes");
        const Position nameAt = here();
        statement.text = parseString();
        if (statement.text.empty()) fail(kindAt, "@stock step needs a file name");
        // The system reads a file name up to its first NUL, so the file read would be another one.
        if (statement.text.find('\0') != std::string::npos) fail(nameAt, "a file name cannot hold a NUL character");
      } else {
        fail(kindAt, "@stock takes box, cylinder or step");
      }
      return;
    }
    if (equalsKeyword(word, "group")) {
      statement.kind = StatementKind::Group;
      skipSpace();
      statement.text = groupName();
      if (take(',')) {
        skipSpace();
        statement.from = groupName();
      }
      return;
    }
    if (equalsKeyword(word, "cut")) {
      skipSpace();
      const Position kindAt = here();
      const std::string kind = identifier();
      if (equalsKeyword(kind, "line")) {
        statement.kind = StatementKind::CutLine;
        statement.numbers = numbers(9, "@cut line");
      } else if (equalsKeyword(kind, "arc")) {
        statement.kind = StatementKind::CutArc;
        statement.numbers = numbers(9, "@cut arc");
      } else if (equalsKeyword(kind, "turn")) {
        statement.kind = StatementKind::CutTurn;
        statement.numbers = numbers(3, "@cut turn");
        // A turn takes no option words, so anything after its numbers is refused by the end check
        // in parseLine.
        return;
      } else {
        fail(kindAt, "@cut takes line, arc or turn");
      }
      cutOptions(statement);
      return;
    }
    fail(wordAt, word.empty() ? "expected a directive after '@'" : "unknown directive '@" + word + "'");
  }

  // A name is either a quoted string, which may hold spaces but not be empty, or a bare
  // identifier.
  std::string groupName() {
    if (peek() == '"') {
      const Position at = here();
      std::string name = parseString();
      if (name.empty()) fail(at, "a group name cannot be empty");
      return name;
    }
    if (!isIdentStart(peek())) fail("expected a group name, found " + describeHere());
    return identifier();
  }

  // The words after a cut's numbers.
  void cutOptions(Statement& statement) {
    for (;;) {
      skipSpace();
      // Anything but a word ends the options; parseLine then decides whether it is a comment, the
      // end or an error.
      if (!isIdentStart(peek())) return;
      const Position at = here();
      std::string word = identifier();
      // An identifier stops at a hyphen, so the parts are joined here: "after", then "-cut", give
      // "after-cut". Blanks around the hyphen are not accepted.
      while (peek() == '-') {
        ++pos_;
        word += "-" + identifier();
      }
      if (equalsKeyword(word, "after-cut")) {
        statement.afterCut = true;
      } else if (equalsKeyword(word, "top-clear") && statement.kind == StatementKind::CutLine) {
        // On an arc the word falls through to the error, whose text then names only after-cut.
        statement.topClear = true;
      } else {
        fail(at, "unknown word '" + word + "' after @cut (after-cut" +
                     (statement.kind == StatementKind::CutLine ? ", top-clear" : "") + ")");
      }
    }
  }

  std::vector<double> numbers(size_t count, const std::string& directive) {
    std::vector<double> values;
    do {
      skipSpace();
      // Checked before the number is read, so a seventh number for @stock box is reported at its
      // own position rather than after it.
      if (values.size() == count) fail(directive + " takes " + std::to_string(count) + " numbers");
      const char c = peek();
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.'))
        fail(directive + " takes " + std::to_string(count) + " numbers, found " + describeHere());
      values.push_back(parseNumber().toDouble());
    } while (take(','));
    // Too few numbers are noticed only when no comma follows, so the position is where the list
    // ended.
    if (values.size() != count) fail(directive + " takes " + std::to_string(count) + " numbers");
    return values;
  }

  // --- values ---
  Value parseValue(int depth = 0) {
    skipSpace();
    // A list counts as well as its items, so `Move [1, 2]` uses three values. The count covers the
    // whole statement, at whatever depth.
    if (++values_ > kMaxStatementValues)
      fail("a statement holds at most " + std::to_string(kMaxStatementValues) + " values");
    Value value;
    value.at = here();
    const char c = peek();
    if (c == '[') {
      // The outermost list has depth 0, so 64 levels are accepted and the opening bracket of a
      // 65th is refused.
      if (depth == kMaxNesting) fail("arrays nested more than " + std::to_string(kMaxNesting) + " deep");
      ++pos_;
      value.kind = Value::Kind::List;
      // `[]` is an empty list, but `[1,]` is an error because a value must follow the comma.
      if (take(']')) return value;
      do {
        skipSpace();
        value.items.push_back(parseValue(depth + 1));
      } while (take(','));
      if (!take(']')) fail("expected ',' or ']', found " + describeHere());
      return value;
    }
    if (c == '"') {
      value.literal = automation::Variant(parseString());
      return value;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      value.literal = parseNumber();
      return value;
    }
    if (isIdentStart(c)) {
      std::string word = identifier();
      // A new Value already stands for Empty, so nothing needs to be set.
      if (equalsKeyword(word, "Empty")) return value;
      if (equalsKeyword(word, "Null")) value.literal = automation::Variant::null();
      else if (equalsKeyword(word, "Nothing")) value.literal = automation::Variant::nothing();
      else if (equalsKeyword(word, "True")) value.literal = automation::Variant(true);
      else if (equalsKeyword(word, "False")) value.literal = automation::Variant(false);
      else if (!names_.contains(nameKey(word)))
        fail(value.at, "unknown name '" + word + "' (no earlier 'let' keeps it)");
      else {
        value.kind = Value::Kind::Name;
        value.name = std::move(word);
      }
      return value;
    }
    fail("expected a value, found " + describeHere());
  }

  // Scans the extent of the number first and converts after, which lets the messages tell a
  // malformed number from one out of range. The type follows from the form and the size: whole
  // numbers get the narrowest integer that holds them, others a Double.
  automation::Variant parseNumber() {
    const size_t start = pos_;
    if (peek() == '-' || peek() == '+') ++pos_;
    bool fraction = false;
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_, ++digits;
    if (peek() == '.') {
      fraction = true;
      ++pos_;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_, ++digits;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, a lone "." or "-" does
    // not.
    if (digits == 0) fail(positionOf(start), "malformed number");
    if (peek() == 'e' || peek() == 'E') {
      fraction = true;
      ++pos_;
      if (peek() == '-' || peek() == '+') ++pos_;
      if (!std::isdigit(static_cast<unsigned char>(peek()))) fail(positionOf(start), "malformed number");
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    }
    // Without this "12abc" or "1.2.3" would be cut into a number and a leftover.
    if (isIdentChar(peek()) || peek() == '.') fail(positionOf(start), "malformed number");

    std::string_view text = line_.substr(start, pos_ - start);
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
    if (!fraction) {
      int64_t whole = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
      if (ec == std::errc() && end == text.data() + text.size()) {
        // 32767 stays 16-bit, 32768 becomes 32-bit, and 3000000000 fits neither and goes on to the
        // Double below. "5.0" or "5e0" never comes here, so it is a Double from the start.
        if (whole >= std::numeric_limits<int16_t>::min() && whole <= std::numeric_limits<int16_t>::max())
          return automation::Variant(static_cast<int16_t>(whole));
        if (whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max())
          return automation::Variant(static_cast<int32_t>(whole));
      }
      // Wider than a Long: automation languages read such a literal as a Double.
    }
    double number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A literal such as 1e999 does not fit a double; from_chars reports that through ec, and it is
    // refused rather than becoming infinity.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
      fail(positionOf(start), "number out of range");
    return automation::Variant(number);
  }

  std::string parseString() {
    const Position opening = here();
    ++pos_;
    std::string out;
    while (true) {
      // Reported at the opening quote, since the end of the line says little about which string
      // was left open.
      if (atEnd()) fail(opening, "unterminated string");
      const char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') fail("control character in a string");
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Strings are UTF-8 on their way to the component and into the report.
        const size_t length = utf8SequenceLength(line_, pos_);
        if (length == 0) fail("invalid UTF-8 in a string");
        out.append(line_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      const Position escapeAt = here();
      ++pos_;
      if (atEnd()) fail(opening, "unterminated string");
      const char e = line_[pos_++];
      if (const std::optional<char> escaped = simpleEscape(e)) {
        out += *escaped;
        continue;
      }
      switch (e) {
        case 'u': {
          uint32_t code = hex4(escapeAt);
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A surrogate pair: the second half must follow as another \u escape.
            if (line_.substr(pos_, 2) != "\\u") fail(escapeAt, "unpaired surrogate in \\u escape");
            pos_ += 2;
            const uint32_t low = hex4(escapeAt);
            if (low < 0xDC00 || low > 0xDFFF) fail(escapeAt, "unpaired surrogate in \\u escape");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            fail(escapeAt, "unpaired surrogate in \\u escape");
          }
          appendUtf8(out, code);
          break;
        }
        default: fail(escapeAt, std::string("invalid escape '\\") + e + "' in a string");
      }
    }
  }

  uint32_t hex4(Position escapeAt) {
    // The conversion below works on raw pointers, so the four bytes must be known to be in the
    // line first.
    if (pos_ + 4 > line_.size()) fail(escapeAt, "\\u takes four hexadecimal digits");
    uint32_t code = 0;
    auto [end, ec] = std::from_chars(line_.data() + pos_, line_.data() + pos_ + 4, code, 16);
    // from_chars stops at the first character that is no digit, so "12G4" would succeed with 0x12;
    // comparing the end demands all four.
    if (ec != std::errc() || end != line_.data() + pos_ + 4)
      fail(escapeAt, "\\u takes four hexadecimal digits");
    pos_ += 4;
    return code;
  }

  static bool equalsKeyword(std::string_view word, std::string_view keyword) {
    return automation::equalsIgnoreCase(word, keyword);
  }
  static bool isReserved(std::string_view word) {
    // The words for constants are read as values before names are looked up, so a `let` that kept
    // one could never be used.
    for (std::string_view keyword : {"let", "Empty", "Null", "Nothing", "True", "False"})
      if (equalsKeyword(word, keyword)) return true;
    return false;
  }

  std::string script_;
  std::string_view line_;
  int lineNumber_ = 0;
  size_t pos_ = 0;
  mutable size_t countedPos_ = 0;  // positionOf has counted the columns up to here
  mutable int countedColumn_ = 1;
  size_t values_ = 0;            // values parsed in this statement
  std::set<std::string> names_;  // names kept by the `let`s parsed so far
};

ScriptParser::ScriptParser(std::string scriptName) : impl_(std::make_unique<Impl>(std::move(scriptName))) {}
// Defaulted here and not in the class, because destroying the unique_ptr needs the complete Impl.
ScriptParser::~ScriptParser() = default;
ScriptParser::ScriptParser(ScriptParser&&) noexcept = default;
ScriptParser& ScriptParser::operator=(ScriptParser&&) noexcept = default;

std::optional<Statement> ScriptParser::parseLine(std::string_view line, int lineNumber) {
  return impl_->parse(line, lineNumber);
}

// The first syntax error leaves as an exception, so a caller gets either the whole script or
// nothing.
Script parseScript(std::string_view source, const std::filesystem::path& path) {
  Script script;
  script.path = path;
  ScriptParser parser(path.string());
  int lineNumber = 0;
  size_t start = 0;
  // The bound includes source.size(), so an empty source or one that ends in a line break gives
  // one last empty line, which yields no statement. The step to end + 1 then ends the loop.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    // The number goes up for blank and comment lines too, so positions match the file.
    if (auto statement = parser.parseLine(source.substr(start, end - start), ++lineNumber))
      script.statements.push_back(std::move(*statement));
    start = end + 1;
  }
  return script;
}

}  // namespace cli
