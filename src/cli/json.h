#pragma once

// A small JSON value for the report: objects keep their keys in insertion order, so a report reads
// in the order docs/ARCHITECTURE.md, "The report", lists its keys, and the same run always gives the
// same text.

#include <stdexcept>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

class Json {
 public:
  using Members = std::vector<std::pair<std::string, Json>>;
  using Items = std::vector<Json>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  Json(double value) : value_(value) {}
  Json(int value) : value_(static_cast<double>(value)) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(const char* value) : value_(std::string(value)) {}

  static Json object() { Json j; j.value_ = Members{}; return j; }
  static Json array() { Json j; j.value_ = Items{}; return j; }

  bool isNull() const { return value_.index() == 0; }
  bool isBool() const { return value_.index() == 1; }
  bool isNumber() const { return value_.index() == 2; }
  bool isString() const { return value_.index() == 3; }
  bool isArray() const { return value_.index() == 4; }
  bool isObject() const { return value_.index() == 5; }

  // The value held; each raises std::logic_error when the value is of another kind.
  bool asBool() const;
  double asNumber() const;
  const std::string& asString() const;
  const Items& items() const;
  const Members& members() const;

  // Appends to an array; raises std::logic_error on anything else.
  Json& push(Json value);
  // Sets a key of an object (replacing its value, keeping its place); raises std::logic_error on
  // anything else. Returns the object, so calls chain.
  Json& set(std::string_view key, Json value);
  // The value of a key, or nullptr when the object has no such key (or this is no object).
  const Json* find(std::string_view key) const;

  // The text: two-space indentation with `indent`, one line without. Numbers in the shortest form
  // that reads back to the same double; strings with JSON escapes, UTF-8 kept as it is. `depth`
  // is the level the value stands at inside an enclosing text written elsewhere.
  std::string dump(bool indent = true, int depth = 0) const;

 private:
  void dumpTo(std::string& out, bool indent, int depth) const;
  std::variant<std::nullptr_t, bool, double, std::string, Items, Members> value_;
};

// Raised by parseJson for text that is not one JSON value; says where.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one JSON value (surrounding white space allowed). Raises JsonError.
Json parseJson(std::string_view text);

// The text of `value` as a JSON string literal, quotes included. Bytes that are not valid UTF-8
// become U+FFFD, so the text is valid JSON whatever the value holds.
std::string jsonQuote(std::string_view value);

// The length in bytes (1 to 4) of the well-formed UTF-8 sequence that starts at text[at], or 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
size_t utf8SequenceLength(std::string_view text, size_t at);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, uint32_t code);

// The character a one-letter JSON escape stands for (`n` for "\n", `"` for "\""), or nothing for
// any other letter, \u included.
std::optional<char> simpleEscape(char letter);

}  // namespace cli
