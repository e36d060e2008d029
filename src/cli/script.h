#pragma once

// Call scripts: one statement a line, the syntax of docs/ARCHITECTURE.md, "The command and its call
// scripts".
//
//   # a comment
//   Name = "slot"                                   property put
//   let ok = StartAcad                              call, result kept in `ok`
//   MakeToolMill [0.0, 0.0, 0.0], 6.0, 20.0, 0.0    call with arguments
//   @stock box 0, 0, -20, 100, 60, 0                directive done by the host in the drawing
//   @group ROTARYA, PART
//
// Values: 12 Integer (a Long outside 16 bits, a Double outside 32), 12.0 or 1e-3 Double, "text"
// String with JSON escapes (the text must be UTF-8), [a, b] Array with lower bound 0 (nested up to
// 64 deep), Empty, Null, Nothing, True, False, or a name kept by an earlier `let`. Names, keywords
// and operations are case-insensitive. A byte order mark at the start is skipped. A file name
// (`@stock step`) cannot hold a NUL character: the system would read a shorter name.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace cli {

// 1-based line and column (columns count characters, not bytes).
struct Position {
  int line = 0;
  int column = 0;
  bool operator==(const Position&) const = default;
};

// An argument as written: a literal, a `let` name, or a list of arguments.
struct Value {
  enum class Kind { Literal, Name, List };
  Kind kind = Kind::Literal;
  automation::Variant literal;  // Literal
  std::string name;             // Name, as written
  std::vector<Value> items;     // List
  Position at;
};

enum class StatementKind { Call, Put, StockBox, StockCylinder, StockStep, Group, CutLine, CutArc, CutTurn };

struct Statement {
  StatementKind kind = StatementKind::Call;
  Position at;
  std::string source;            // the statement as written, without comment and surrounding space
  std::string op;                // Call, Put: the member name as written
  std::string let;               // Call: the name that keeps the result; "" for none
  std::vector<Value> args;       // Call: the arguments; Put: the one new value
  std::vector<double> numbers;   // StockBox: x0, y0, z0, x1, y1, z1; StockCylinder: x0, x1, radius;
                                 // CutLine: diameter, corner, length, x0, y0, z0, x1, y1, z1;
                                 // CutArc: diameter, corner, length, cx, cy, x0, y0, z, sweep;
                                 // CutTurn: diameter, x, y
  bool afterCut = false;         // CutLine, CutArc: the start lies in the cut before (after-cut)
  bool topClear = false;         // CutLine: the tool's top stays above the stock (top-clear)
  std::string text;              // StockStep: the file as written; Group: NAME
  std::string from;              // Group: FROM, or "" for an empty group
};

// Statements that call the component (Call and Put) are what the progress bar counts.
inline bool callsComponent(const Statement& s) { return s.kind == StatementKind::Call || s.kind == StatementKind::Put; }

// Limits that keep a hostile or runaway script from exhausting memory: each statement is parsed on
// its own, so these bound what one statement can take. A polyline of 300,000 points fits in both.
inline constexpr size_t kMaxStatementBytes = size_t{16} << 20;  // one line: 16 MiB
inline constexpr size_t kMaxStatementValues = 1'000'000;        // values, lists included, in one statement

struct Script {
  std::filesystem::path path;  // as given; messages name the script by it
  std::vector<Statement> statements;

  int callCount() const;
};

// A statement that does not parse: where, and what is wrong. what() is "SCRIPT:LINE:COLUMN: message".
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(const std::string& script, Position at, std::string message);
  Position at() const { return at_; }
  const std::string& message() const { return message_; }

 private:
  Position at_;
  std::string message_;
};

// Parses a script a line at a time, so a script of any length is parsed in the memory of its
// longest statement. Remembers the names earlier `let`s keep.
class ScriptParser {
 public:
  // `scriptName` names the script in messages.
  explicit ScriptParser(std::string scriptName);
  ~ScriptParser();
  ScriptParser(ScriptParser&&) noexcept;
  ScriptParser& operator=(ScriptParser&&) noexcept;

  // The statement of `line` (its text without the line break; number `lineNumber` from 1), or
  // nothing for a blank or comment line. A byte order mark at the start of line 1 is skipped. Raises
  // SyntaxError where the statement does not parse, also for a name used before a `let` keeps it, a
  // line longer than kMaxStatementBytes or more than kMaxStatementValues values.
  std::optional<Statement> parseLine(std::string_view line, int lineNumber);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses a whole script held in memory (tests, short texts). `path` names it in messages. Raises
// SyntaxError at the first statement that does not parse. Scripts from files and streams are read
// by ScriptFile (script_file.h), which never holds the whole script.
Script parseScript(std::string_view source, const std::filesystem::path& path);

// The variant of a literal or list value, names looked up in `lookup` (which raises for an unknown
// name). Lists become Arrays with lower bound 0.
template <class Lookup>
automation::Variant evaluate(const Value& value, const Lookup& lookup) {
  switch (value.kind) {
    case Value::Kind::Literal: return value.literal;
    case Value::Kind::Name: return lookup(value.name);
    case Value::Kind::List: {
      std::vector<automation::Variant> items;
      items.reserve(value.items.size());
      for (const Value& item : value.items) items.push_back(evaluate(item, lookup));
      return automation::Variant(automation::Array(0, std::move(items)));
    }
  }
  return {};
}

// Names are case-insensitive: the key under which a `let` name is kept.
std::string nameKey(std::string_view name);

}  // namespace cli
