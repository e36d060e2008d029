// The call script syntax: statements and values that parse, and the errors of those that do not,
// each as a table of source text and what it must give.

#include <gtest/gtest.h>

#include "cli/script.h"

namespace {

using cli::Statement;
using cli::StatementKind;
using cli::Value;

// A value as compact text: literals by their variant, names as name:X, lists in brackets.
std::string valueText(const Value& value) {
  // Lists recurse into their items, so nesting shows as nested brackets.
  switch (value.kind) {
    // The text names the subtype as well as the value, so Integer 12 and Double 12 compare as
    // different.
    case Value::Kind::Literal: return value.literal.debugText();
    case Value::Kind::Name: return "name:" + value.name;
    case Value::Kind::List: {
      std::string text = "[";
      // The separator goes before each item but the first; an empty list gives "[]".
      for (size_t i = 0; i < value.items.size(); ++i) text += (i ? "; " : "") + valueText(value.items[i]);
      return text + "]";
    }
  }
  return "?";
}

// Each number brings its own leading space, so callers append the result directly to a keyword.
// Going through Variant prints 0.5 as "0.5", where std::to_string would pad it with zeros.
std::string numbersText(const std::vector<double>& numbers) {
  std::string text;
  for (double n : numbers) text += " " + automation::Variant(n).toString();
  return text;
}

// A statement as "LINE:COLUMN kind ...".
std::string statementText(const Statement& s) {
  // In a let, the position is that of the operation after the equals sign: "let t = MakeToolMill
  // ..." is reported at 1:9, not 1:1.
  std::string text = std::to_string(s.at.line) + ":" + std::to_string(s.at.column) + " ";
  switch (s.kind) {
    case StatementKind::Call: {
      if (!s.let.empty()) text += "let " + s.let + " = ";
      text += "call " + s.op + "(";
      for (size_t i = 0; i < s.args.size(); ++i) text += (i ? "; " : "") + valueText(s.args[i]);
      return text + ")";
    }
    // A put holds its value as the only argument; at() throws if the parser left it out, which
    // fails the test instead of reading past the end.
    case StatementKind::Put: return text + "put " + s.op + " = " + valueText(s.args.at(0));
    case StatementKind::StockBox: return text + "stock box" + numbersText(s.numbers);
    case StatementKind::StockCylinder: return text + "stock cylinder" + numbersText(s.numbers);
    case StatementKind::StockStep: return text + "stock step " + s.text;
    case StatementKind::Group: return text + "group " + s.text + (s.from.empty() ? "" : " from " + s.from);
    case StatementKind::CutLine:
    case StatementKind::CutArc:
      // The flags print in a fixed order whatever the order in the source, so "top-clear
      // after-cut" is expected as "after-cut top-clear".
      return text + (s.kind == StatementKind::CutLine ? "cut line" : "cut arc") + numbersText(s.numbers) +
             (s.afterCut ? " after-cut" : "") + (s.topClear ? " top-clear" : "");
    case StatementKind::CutTurn: return text + "cut turn" + numbersText(s.numbers);
  }
  // Reached only by a kind the switch does not list; the "?" then shows up as a mismatch in the
  // comparison.
  return text + "?";
}

// One script and the text of each statement it must give. The source is a C string and so ends at
// its first NUL; a pointer taken from a std::string needs that string to outlive the table.
struct ParseCase {
  const char* name;
  const char* source;
  std::vector<std::string> statements;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ScriptParses : public testing::TestWithParam<ParseCase> {};

// Renders each parsed statement with statementText and compares whole lists, so a missing, extra
// or reordered statement fails as well as a wrong one.
TEST_P(ScriptParses, GivesTheStatements) {
  const ParseCase& c = GetParam();
  const cli::Script script = cli::parseScript(c.source, "t.zelmo");
  std::vector<std::string> texts;
  for (const Statement& s : script.statements) texts.push_back(statementText(s));
  EXPECT_EQ(texts, c.statements);
}

// Sources longer than a literal; defined before the tables that use them.
const std::string kNested64 = "Op " + std::string(64, '[') + std::string(64, ']');
// One bracket over the limit. "Op " takes three columns, so the 65th bracket stands at column 3 +
// 65 = 68, where the error is expected.
const std::string kNested65 = "Op " + std::string(65, '[') + std::string(65, ']');
// Must fail at the same column 68 as the 65-deep source, which shows that parsing gives up at the
// limit and does not first descend through all 100000 levels.
const std::string kNestedVeryDeep = "Op " + std::string(100000, '[') + std::string(100000, ']');
// A long line of values, then an error whose column counts the two-byte characters before it.
const std::string kLongLine = [] {
  std::string line = "Op [";
  // Each pass adds five characters but six bytes, as the accented letter takes two. After the four
  // characters of "Op [", the question mark stands at column 5 + 10000 * 5 = 50005; counting bytes
  // would give 60005.
  for (int i = 0; i < 10000; ++i) line += "\"\xC3\xA9\", ";
  return line + "?]";
}();
// The length is passed because building from the literal alone would stop at the embedded NUL and
// lose the byte under test.
const std::string kNulByte("Op 1\nOp \0", 10);

// Whole numbers take the smallest type that holds them: 32767 is Integer, 32768 is Long and
// 2147483648 is Double. A decimal point or exponent makes a Double at any size, so 12.0 is Double
// 12. A leading byte order mark takes up no column, which puts StartAcad at 1:3 after two spaces,
// but the same bytes inside a string are kept. The last argument names each test after its case,
// so case names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ScriptParses,
    testing::Values(
        ParseCase{"CallWithoutArguments", "StartAcad", {"1:1 call StartAcad()"}},
        ParseCase{"CommentsAndBlankLinesAreSkipped",
                  "# heading\n\n   \t\n  StartAcad   # attach\n",
                  {"4:3 call StartAcad()"}},
        ParseCase{"WindowsLineEndings", "StartAcad\r\nToolPolyCreate\r\n",
                  {"1:1 call StartAcad()", "2:1 call ToolPolyCreate()"}},
        ParseCase{"IntegerLongAndDouble",
                  "Op 12, -32768, 32767, 32768, -32769, 2147483647, 2147483648, 12.0, 1e-3, +5, .5, -2.5E2",
                  {"1:1 call Op(Integer 12; Integer -32768; Integer 32767; Long 32768; Long -32769; "
                   "Long 2147483647; Double 2147483648; Double 12; Double 0.001; Integer 5; Double 0.5; "
                   "Double -250)"}},
        ParseCase{"StringsWithJsonEscapes",
                  R"(Op "a\"b\\c/\/", "tab\there", "\u00e9", "\ud83d\ude00", "", "# not a comment")",
                  {"1:1 call Op(String \"a\"b\\c//\"; String \"tab\there\"; String \"\xC3\xA9\"; "
                   "String \"\xF0\x9F\x98\x80\"; String \"\"; String \"# not a comment\")"}},
        ParseCase{"KeywordsInAnyCase", "Op Empty, Null, Nothing, True, false, NOTHING",
                  {"1:1 call Op(Empty; Null; Nothing; Boolean True; Boolean False; Nothing)"}},
        ParseCase{"NestedArrays", "Op [1, [2.5, \"x\"], []], [ ]",
                  {"1:1 call Op([Integer 1; [Double 2.5; String \"x\"]; []]; [])"}},
        ParseCase{"PropertyPut", "Name = \"slot\"\nName=\"tight\"",
                  {"1:1 put Name = String \"slot\"", "2:1 put Name = String \"tight\""}},
        ParseCase{"LetKeepsAResultForLaterArguments",
                  "let t = MakeToolMill [0.0, 0.0, 0.0], 6.0, 20.0, 0.0\nsubtract T\nLET n = Name\nOp [t, n]",
                  {"1:9 let t = call MakeToolMill([Double 0; Double 0; Double 0]; Double 6; Double 20; Double 0)",
                   "2:1 call subtract(name:T)", "3:9 let n = call Name()", "4:1 call Op([name:t; name:n])"}},
        ParseCase{"StockDirectives",
                  "@stock box 0, 0, -20, 100, 60, 0\n@stock cylinder -50, 0.5, 25\n@STOCK Step \"part.step\"",
                  {"1:1 stock box 0 0 -20 100 60 0", "2:1 stock cylinder -50 0.5 25", "3:1 stock step part.step"}},
        ParseCase{"ByteOrderMarkIsSkipped", "\xEF\xBB\xBF  StartAcad\nOp \"\xEF\xBB\xBF\"",
                  {"1:3 call StartAcad()", "2:1 call Op(String \"\xEF\xBB\xBF\")"}},
        ParseCase{"NestingUpToTheLimit", kNested64.c_str(),
                  {"1:1 call Op(" + std::string(64, '[') + std::string(64, ']') + ")"}},
        ParseCase{"GroupDirectives", "@group ROTARYA\n@group ROTARYA, PART\n@group \"two words\", PART",
                  {"1:1 group ROTARYA", "2:1 group ROTARYA from PART", "3:1 group two words from PART"}},
        ParseCase{"CutDirectives",
                  "@cut line 6, 3, 20, 0, 0, -1, 10, 0, -2 top-clear after-cut\n@CUT Arc 6, 1, 20, 5, 5, 9, 5, -1, -1.5\n"
                  "@cut turn 1.6, 3.5, 0.2",
                  {"1:1 cut line 6 3 20 0 0 -1 10 0 -2 after-cut top-clear", "2:1 cut arc 6 1 20 5 5 9 5 -1 -1.5",
                   "3:1 cut turn 1.6 3.5 0.2"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// A source that must not parse, with the place and reason to report. Lines and columns count from
// 1.
struct ErrorCase {
  const char* name;
  std::string source;  // may hold NUL bytes
  int line;
  int column;
  // Matched as a prefix, so a row may leave out the tail, such as what was found instead.
  const char* message;  // the start of the message
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ScriptFails : public testing::TestWithParam<ErrorCase> {};

// Checks the position and message separately and then as joined in what(), "t.zelmo:LINE:COLUMN:
// message", the form a user reads.
TEST_P(ScriptFails, SaysWhereAndWhy) {
  const ErrorCase& c = GetParam();
  try {
    // Must throw. Coming back normally reaches FAIL, and an exception of another type passes the
    // handler and is reported by GoogleTest as a failure.
    cli::parseScript(c.source, "t.zelmo");
    FAIL() << "parsed: " << c.source;
  } catch (const cli::SyntaxError& error) {
    EXPECT_EQ(error.at(), (cli::Position{c.line, c.column})) << error.what();
    // rfind with start 0 can match only at the beginning, so a result of 0 means "starts with".
    EXPECT_EQ(error.message().rfind(c.message, 0), 0u) << error.what();
    EXPECT_EQ(std::string(error.what()).rfind("t.zelmo:" + std::to_string(c.line) + ":" + std::to_string(c.column) +
                                                  ": " + c.message, 0),
              0u)
        << error.what();
  }
}

// The column points at what is wrong. Something missing at the end of a line is placed one past
// its last character: "Op 1," has five, so the error is at 6. An unterminated string is placed at
// its opening quote, a bad escape at its backslash, and invalid UTF-8 at the first byte of the bad
// sequence. An extra number is placed at itself, the 7 of the long box at column 30. The literal
// "\xFF" "b" is split because a hexadecimal escape would otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ScriptFails,
    testing::Values(
        ErrorCase{"TrailingComma", "Op 1,", 1, 6, "expected a value"},
        ErrorCase{"MissingComma", "Op 1 2", 1, 6, "expected ',' or the end of the line"},
        ErrorCase{"NoSpaceAfterOperation", "Op$", 1, 3, "expected a space after 'Op'"},
        ErrorCase{"NotAStatement", "12 Op", 1, 1, "expected an operation"},
        ErrorCase{"UnterminatedString", "Op \"abc", 1, 4, "unterminated string"},
        ErrorCase{"InvalidEscape", R"(Op "a\qb")", 1, 6, "invalid escape '\\q'"},
        ErrorCase{"ShortUnicodeEscape", R"(Op "\u12")", 1, 5, "\\u takes four hexadecimal digits"},
        ErrorCase{"UnpairedSurrogate", R"(Op "\ud800x")", 1, 5, "unpaired surrogate"},
        ErrorCase{"UnclosedArray", "Op [1, 2", 1, 9, "expected ',' or ']'"},
        ErrorCase{"MalformedNumber", "Op 1.2.3", 1, 4, "malformed number"},
        ErrorCase{"ExponentWithoutDigits", "Op 1e", 1, 4, "malformed number"},
        ErrorCase{"NumberRunIntoName", "Op 12abc", 1, 4, "malformed number"},
        ErrorCase{"UnknownName", "Op x", 1, 4, "unknown name 'x'"},
        ErrorCase{"NameUsedInItsOwnLet", "let x = Op x", 1, 12, "unknown name 'x'"},
        ErrorCase{"ReservedLetName", "let True = Op", 1, 5, "'True' is a reserved word"},
        ErrorCase{"LetWithoutEquals", "let v Op", 1, 7, "expected '=' after 'let v'"},
        ErrorCase{"PutWithoutValue", "Name =", 1, 7, "expected a value after '='"},
        ErrorCase{"PutOfTwoValues", "Name = 1, 2", 1, 9, "unexpected ','"},
        ErrorCase{"ColumnsCountCharacters", "Op \"\xC3\xA9\", ?", 1, 9, "expected a value, found '?'"},
        ErrorCase{"ErrorOnALaterLine", "StartAcad\n# fine\nOp [", 3, 5, "expected a value"},
        ErrorCase{"UnknownDirective", "@paint 1", 1, 2, "unknown directive '@paint'"},
        ErrorCase{"UnknownStock", "@stock sphere 1", 1, 8, "@stock takes box, cylinder or step"},
        ErrorCase{"BoxWithTooFewNumbers", "@stock box 1, 2, 3", 1, 19, "@stock box takes 6 numbers"},
        ErrorCase{"BoxWithTooManyNumbers", "@stock box 1, 2, 3, 4, 5, 6, 7", 1, 30, "@stock box takes 6 numbers"},
        ErrorCase{"BoxWithAName", "@stock box 1, 2, x, 4, 5, 6", 1, 18, "@stock box takes 6 numbers, found 'x'"},
        ErrorCase{"CylinderWithoutRadius", "@stock cylinder 0, 10, 0", 1, 8, "@stock cylinder needs a radius above 0"},
        ErrorCase{"StepWithoutQuotes", "@stock step part.step", 1, 13, "@stock step takes a file name in quotes"},
        ErrorCase{"GroupWithoutName", "@group , PART", 1, 8, "expected a group name"},
        ErrorCase{"CutOfNoKind", "@cut helix 6, 3, 20", 1, 6, "@cut takes line, arc or turn"},
        ErrorCase{"CutArcWithTooFewNumbers", "@cut arc 6, 3, 20, 0, 0, 1, 0, 0", 1, 33, "@cut arc takes 9 numbers"},
        ErrorCase{"CutArcTopClear", "@cut arc 6, 3, 20, 0, 0, 1, 0, 0, 1 top-clear", 1, 37,
                  "unknown word 'top-clear' after @cut (after-cut)"},
        ErrorCase{"ArraysNestedTooDeep", kNested65, 1, 68, "arrays nested more than 64 deep"},
        ErrorCase{"ArraysNestedFarTooDeep", kNestedVeryDeep, 1, 68, "arrays nested more than 64 deep"},
        ErrorCase{"ColumnAtTheEndOfALongLine", kLongLine, 1, 5 + 10000 * 5, "expected a value, found '?'"},
        ErrorCase{"NulByteIsNamedByValue", kNulByte, 2, 4, "expected a value, found byte 0x00"},
        ErrorCase{"StrayByteIsNamedByValue", "Op \xFF", 1, 4, "expected a value, found byte 0xFF"},
        ErrorCase{"CharacterIsNamedWhole", "Op \xC3\xA9", 1, 4, "expected a value, found '\xC3\xA9'"},
        ErrorCase{"StringWithAStrayByte", "Op \"a\xFF" "b\"", 1, 6, "invalid UTF-8 in a string"},
        ErrorCase{"StringWithACutSequence", "Op \"a\xC3\"", 1, 6, "invalid UTF-8 in a string"},
        ErrorCase{"StringWithAnOverlongForm", "Op \"\xC0\xAF\"", 1, 5, "invalid UTF-8 in a string"},
        ErrorCase{"StringWithAnEncodedSurrogate", "Op \"\xED\xA0\x80\"", 1, 5, "invalid UTF-8 in a string"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Four statements, of which the StartAcad call and the Name put count; the stock and group
// directives do not.
TEST(ScriptCalls, CountsCallsAndPutsButNotDirectives) {
  const cli::Script script = cli::parseScript("@stock box 0, 0, 0, 1, 1, 1\nStartAcad\nName = \"a\"\n@group G\n", "t");
  EXPECT_EQ(script.callCount(), 2);
}

TEST(ScriptCalls, ListsEvaluateToArraysWithLowerBoundZero) {
  const cli::Script script = cli::parseScript("let v = Op\nOp [1, [v]]", "t");
  // Statement 0 is the let, so index 1 is the call using v. The lambda stands in for the kept
  // results: evaluate asks it for each name, here one nested inside the inner list.
  const automation::Variant value = cli::evaluate(script.statements[1].args[0], [](const std::string& name) {
    EXPECT_EQ(name, "v");
    return automation::Variant(2.5);
  });
  // An assertion that ends the test, since the lines below index into the value as an array.
  ASSERT_TRUE(value.isArray());
  EXPECT_EQ(value.array().lowerBound(), 0);
  // The literal 1 parses as an Integer, so the expected value is built from int16_t to have the
  // same subtype.
  EXPECT_EQ(value[0], automation::Variant(int16_t{1}));
  EXPECT_EQ(value[1].array().lowerBound(), 0);
  EXPECT_EQ(value[1][0], automation::Variant(2.5));
}

}  // namespace
