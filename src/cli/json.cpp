/*
 * Holds the reading and writing of JSON text for a tree of values kept in one variant. Building
 * goes through push and set, which return the value itself so that calls chain. Writing walks the
 * tree recursively into one growing string, either compact or indented. Parsing runs a
 * recursive-descent reader that builds the tree with the same push and set. Misusing a value's
 * kind raises std::logic_error, while bad input text raises JsonError with its byte offset.
 */
#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli {

bool Json::asBool() const {
  if (!isBool()) throw std::logic_error("JSON value is not a boolean");
  return std::get<bool>(value_);
}
double Json::asNumber() const {
  if (!isNumber()) throw std::logic_error("JSON value is not a number");
  return std::get<double>(value_);
}
// The reference points into this value, so it must not outlive it; items() and members() hand out
// theirs the same way.
const std::string& Json::asString() const {
  if (!isString()) throw std::logic_error("JSON value is not a string");
  return std::get<std::string>(value_);
}
const Json::Items& Json::items() const {
  if (!isArray()) throw std::logic_error("JSON value is not an array");
  return std::get<Items>(value_);
}
const Json::Members& Json::members() const {
  if (!isObject()) throw std::logic_error("JSON value is not an object");
  return std::get<Members>(value_);
}

Json& Json::push(Json value) {
  if (!isArray()) throw std::logic_error("push on a JSON value that is not an array");
  std::get<Items>(value_).push_back(std::move(value));
  return *this;
}

// Keys stay unique: setting one that exists replaces its value but keeps its original place, so
// output follows the order of first insertion. The search is linear, which suits small objects.
Json& Json::set(std::string_view key, Json value) {
  if (!isObject()) throw std::logic_error("set on a JSON value that is not an object");
  auto& members = std::get<Members>(value_);
  for (auto& [name, existing] : members) {
    if (name == key) {
      existing = std::move(value);
      return *this;
    }
  }
  members.emplace_back(std::string(key), std::move(value));
  return *this;
}

// A null pointer means either that the key is absent or that this is no object, so callers may
// probe any value without checking its kind first. A key holding JSON null still gives a non-null
// pointer.
const Json* Json::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  for (const auto& [name, value] : std::get<Members>(value_))
    if (name == key) return &value;
  return nullptr;
}

// Length in bytes of the well-formed UTF-8 sequence starting at `at`, or 0 at the end of the text
// or where the bytes form none. E2 82 AC gives 3; a lone 82 gives 0.
size_t utf8SequenceLength(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  // Leads 80 to C1 match no branch and give 0: they are continuation bytes, or C0 and C1, which
  // could only start an overlong form. The raised `low` after E0 and F0 rejects the longer
  // overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;  // nothing above U+10FFFF
  else return 0;
  // A sequence cut off by the end of the text is refused here, before the bytes after the lead are
  // read.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Splits the code into six-bit groups behind a lead byte that tells the length. E9 becomes C3 A9:
// E9 >> 6 is 3, and its low six bits are 29.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The letter after a backslash, turned into its character. 'u' gives nullopt as unknown letters
// do, so the reader must handle it separately.
std::optional<char> simpleEscape(char letter) {
  switch (letter) {
    case '"': case '\\': case '/': return letter;
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
  }
}

std::string jsonQuote(std::string_view value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Text from the CAD or the component is meant to be UTF-8; a stray byte must not make the
      // whole report unreadable.
      const size_t length = utf8SequenceLength(value, i);
      // Only the one bad byte is replaced, by U+FFFD, and the scan resumes at the next byte, so
      // valid text right after it survives.
      if (length == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(value.substr(i, length));
        // The loop's own ++i steps over the last byte of the sequence.
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

std::string numberText(double value) {
  // The report only holds finite numbers (automation raises Overflow for the others); guard anyway
  // so the output stays valid JSON.
  if (!std::isfinite(value)) return "null";
  // to_chars writes the shortest text that reads back as the same double, whatever the locale:
  // 12.0 becomes 12. That takes at most 24 characters, so the buffer suffices.
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return "null";
  return std::string(text, end);
}

void newline(std::string& out, bool indent, int depth) {
  if (!indent) return;
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

// Arrays of plain numbers (points, bounding boxes) stay on one line: they read better that way.
bool isFlat(const Json::Items& items) {
  // Strings, booleans and nulls count as flat too, and so does an empty array, which is therefore
  // written as [].
  for (const Json& item : items)
    if (item.isArray() || item.isObject()) return false;
  return true;
}

}  // namespace

// The case numbers are the positions of the alternatives in value_'s variant, so reordering those
// means changing the cases too. `depth` is the level of the line this value starts on; its
// children go one deeper and its closing bracket returns to it.
void Json::dumpTo(std::string& out, bool indent, int depth) const {
  switch (value_.index()) {
    case 0: out += "null"; break;
    case 1: out += std::get<bool>(value_) ? "true" : "false"; break;
    case 2: out += numberText(std::get<double>(value_)); break;
    case 3: out += jsonQuote(std::get<std::string>(value_)); break;
    case 4: {
      const auto& items = std::get<Items>(value_);
      const bool broken = indent && !isFlat(items);
      out += '[';
      for (size_t i = 0; i < items.size(); ++i) {
        // A flat array reads [1, 2] when indented and [1,2] when compact; a broken one needs no
        // space, as a line break follows.
        if (i > 0) out += broken || !indent ? "," : ", ";
        if (broken) newline(out, true, depth + 1);
        items[i].dumpTo(out, indent, depth + 1);
      }
      if (broken && !items.empty()) newline(out, true, depth);
      out += ']';
      break;
    }
    case 5: {
      const auto& members = std::get<Members>(value_);
      out += '{';
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        newline(out, indent, depth + 1);
        out += jsonQuote(members[i].first);
        out += indent ? ": " : ":";
        members[i].second.dumpTo(out, indent, depth + 1);
      }
      if (!members.empty()) newline(out, indent, depth);
      out += '}';
      break;
    }
  }
}

std::string Json::dump(bool indent, int depth) const {
  std::string out;
  dumpTo(out, indent, depth);
  return out;
}

namespace {

// Each read method starts at pos_ and leaves it just past what it consumed. readObject, readArray
// and readString expect pos_ on their opening character, which read() or the key check has already
// seen.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Json document() {
    Json value = read();
    skipSpace();
    if (pos_ != text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError("JSON offset " + std::to_string(pos_) + ": " + what);
  }
  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r'))
      ++pos_;
  }
  // Leading space is skipped even when the character does not match, so a failure after it is
  // reported at the offending character.
  bool take(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // What follows the word is left to the caller: nullx yields null, then fails on the x.
  bool takeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json read() {
    skipSpace();
    if (pos_ >= text_.size()) fail("a value is missing");
    const char c = text_[pos_];
    if (c == '{') return readObject();
    if (c == '[') return readArray();
    if (c == '"') return Json(readString());
    if (takeWord("null")) return Json();
    if (takeWord("true")) return Json(true);
    if (takeWord("false")) return Json(false);
    return readNumber();
  }

  Json readObject() {
    ++pos_;
    Json object = Json::object();
    if (take('}')) return object;
    // A comma demands another member, so {"a":1,} fails with a missing key. A repeated key keeps
    // the last value, through set.
    do {
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') fail("a key is missing");
      std::string key = readString();
      if (!take(':')) fail("':' is missing");
      object.set(key, read());
    } while (take(','));
    if (!take('}')) fail("'}' is missing");
    return object;
  }

  Json readArray() {
    ++pos_;
    Json array = Json::array();
    if (take(']')) return array;
    do {
      array.push(read());
    } while (take(','));
    if (!take(']')) fail("']' is missing");
    return array;
  }

  std::string readString() {
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) fail("unterminated string");
      const char e = text_[pos_++];
      if (const std::optional<char> escaped = simpleEscape(e)) {
        out += *escaped;
        continue;
      }
      switch (e) {
        case 'u': {
          // Reports hold only escapes of control characters; read the basic plane.
          if (pos_ + 4 > text_.size()) fail("short \\u escape");
          unsigned code = 0;
          auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
          // Checking `end` rejects fewer than four hex digits: 00e9 is read as E9, while 00g9
          // stops at the g and fails.
          if (ec != std::errc() || end != text_.data() + pos_ + 4) fail("bad \\u escape");
          pos_ += 4;
          appendUtf8(out, code);
          break;
        }
        default: fail("bad escape");
      }
    }
  }

  // Takes the longest number at pos_ and leaves the rest to the caller, so 12,3 stops at the
  // comma. A number too large for a double, such as 1e999, fails as well.
  Json readNumber() {
    double value = 0;
    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (ec != std::errc() || end == text_.data() + pos_) fail("a value is expected");
    pos_ = static_cast<size_t>(end - text_.data());
    return Json(value);
  }

  // Not owned: the text must stay alive while the reader runs.
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Json parseJson(std::string_view text) { return Reader(text).document(); }

}  // namespace cli
