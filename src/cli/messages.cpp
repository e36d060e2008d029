/*
 * Makes text fit for a terminal, sends it to standard error or to a handler, and works out advice
 * on a failed component call from the component's type information. say() cuts a message at its
 * line breaks, passes the pieces through printable() and hands over the joined text in one go.
 * callAdvice() picks its answer by the error code and returns it as text without printing it; for
 * an unknown member it relies on nearNames(), which ranks candidates by edit distance. The handler
 * is the one piece of state kept between calls.
 */
#include "cli/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "automation/object.h"
#include "cli/describe.h"
#include "cli/json.h"

namespace cli {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      // One bad byte is escaped and skipped alone, and reading resumes at the very next byte: C3
      // 41 gives \xC3 and then A.
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      ++i;
      continue;
    }
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F: terminals obey some of them (CSI is 9B).
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      out += escape;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

namespace {
// No lock guards it, so it must not be replaced while another thread may be in say().
std::function<void(const std::string&)> sayHandler;
}  // namespace

void setSayHandler(std::function<void(const std::string& text)> handler) { sayHandler = std::move(handler); }

// The loop makes one line more than there are line breaks: a message with one break in the middle
// gives two lines, an empty message gives one empty line, and a message that already ends in a
// break gets an empty line after it.
void say(std::string_view message) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = message.find('\n', start);
    out += printable(message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (sayHandler) return sayHandler(out);
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edit distance with adjacent swaps (a typist's errors), case aside.
size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of a and the first j bytes of b. Row 0 and
  // column 0 are therefore plain insertions or deletions, and the last cell is the answer.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbouring letters typed in the wrong order count as one error, not two: Lien
      // against Line gives 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && automation::equalsIgnoreCase(text.substr(0, start.size()), start);
}

// Joins names for a sentence, adding no quotation marks: "A", "A or B", "A, B or C". An empty list
// gives an empty string.
std::string quoted(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

const automation::TypeInfo* typeInfoOf(const automation::Variant& component) {
  if (!component.isObject() || !component.toObject()) return nullptr;
  return &component.toObject()->typeInfo();
}

// One name can have several entries, which callAdvice() tells apart by kind; here it is listed
// once, at its first place, so that a suggestion does not repeat itself.
std::vector<std::string> memberNames(const automation::TypeInfo& info) {
  std::vector<std::string> names;
  for (const automation::MemberInfo& member : info.members) {
    if (member.id == automation::kEnumeratorId) continue;
    if (std::find(names.begin(), names.end(), member.name) == names.end()) names.push_back(member.name);
  }
  return names;
}

// Converts `value` as a parameter of `type` is converted on its way in; raises what that raises.
void convertAs(const automation::Variant& value, const std::string& type) {
  // The converted results below are dropped: the calls are made for the error they may raise. A
  // Variant parameter needs no conversion, so there is nothing to try.
  if (type == "Variant") return;
  if (type == "Double") value.toDouble();
  else if (type == "Integer") value.toInteger();
  else if (type == "Long") value.toLong();
  else if (type == "Boolean") value.toBoolean();
  else if (type == "String") value.toString();
  else value.toObject();  // an object type: at least it must be an object
}

bool isConversionError(uint32_t hresult) {
  using automation::ErrorCode;
  for (ErrorCode code : {ErrorCode::TypeMismatch, ErrorCode::Overflow, ErrorCode::InvalidUseOfNull, ErrorCode::ObjectNotSet})
    if (hresult == static_cast<uint32_t>(code)) return true;
  return false;
}

// Text over 60 bytes is cut to 57 plus three dots, so the result stays within 60.
std::string shortText(const automation::Variant& value) {
  std::string text = value.debugText();
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

std::string line(const std::string& text) { return "\n  " + text; }

}  // namespace

std::vector<std::string> nearNames(std::string_view name, const std::vector<std::string>& candidates) {
  std::vector<std::pair<size_t, std::string>> near;
  // The tolerance grows with the name: up to 5 bytes allow 1 error, 6 to 8 allow 2, and 9 or more
  // allow 3.
  const size_t allowed = std::clamp<size_t>(name.size() / 3, 1, 3);
  for (const std::string& candidate : candidates) {
    const size_t d = distance(name, candidate);
    // A long completion is far away in edit distance, so a start of 4 bytes or more counts as
    // well: Draw finds DrawCircle at distance 6. It keeps that distance and so sorts behind the
    // near misses.
    if (d <= allowed || (name.size() >= 4 && startsWithIgnoringCase(candidate, name))) near.emplace_back(d, candidate);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (size_t i = 0; i < near.size() && i < 3; ++i) names.push_back(near[i].second);
  return names;
}

std::string callAdvice(const automation::Variant& component, const std::string& op, automation::InvokeKind kind,
                       const std::vector<automation::Variant>& args, const automation::ErrorInfo& error) {
  using automation::ErrorCode;
  const automation::TypeInfo* info = typeInfoOf(component);
  if (!info) return "";
  const std::vector<const automation::MemberInfo*> entries = info->entriesOf(op);
  // The first entry whose kind fits the call supplies the parameters used below. It stays null
  // when the name is unknown or exists for other kinds of call alone, and the two cases get
  // different advice.
  const automation::MemberInfo* entry = nullptr;
  for (const automation::MemberInfo* candidate : entries)
    if (automation::overlaps(candidate->kind, kind)) entry = entry ? entry : candidate;

  if (error.hresult == static_cast<uint32_t>(ErrorCode::NoSuchMember)) {
    if (!entries.empty() && !entry) {
      std::string text = line(op + (kind == automation::InvokeKind::PropertyPut ? " cannot be set:" : " cannot be called so:"));
      for (const automation::MemberInfo* candidate : entries) text += line("  " + memberSignature(*candidate));
      return text;
    }
    const std::vector<std::string> near = nearNames(op, memberNames(*info));
    if (!near.empty()) return line("did you mean " + quoted(near) + "? (zelmo describe lists the members)");
    return line(info->name + " has no member " + op + " (zelmo describe lists the members)");
  }
  if (!entry) return "";

  if (error.hresult == static_cast<uint32_t>(ErrorCode::WrongArgumentCount)) {
    const size_t wanted = entry->params.size();
    return line(entry->name + " takes " + std::to_string(wanted) + (wanted == 1 ? " argument, " : " arguments, ") +
                std::to_string(args.size()) + " given: " + memberSignature(*entry));
  }
  if (isConversionError(error.hresult) && args.size() == entry->params.size()) {
    // Repeats the conversions one argument at a time to find the one that was refused; the equal
    // counts checked above keep params[i] in range.
    for (size_t i = 0; i < args.size(); ++i) {
      const automation::ParamInfo& param = entry->params[i];
      try {
        convertAs(args[i], param.type);
      } catch (const automation::Error& refused) {
        // A refusal with another code does not explain the error that was reported, so the search
        // goes on.
        if (refused.hresult() != error.hresult) continue;
        return line("argument " + std::to_string(i + 1) + ", " + param.name + " As " + param.type + ", cannot take " +
                    shortText(args[i]) + (param.help.empty() ? "" : " (" + param.name + ": " + param.help + ")"));
      }
    }
    return "";
  }
  // Tests whether the description begins with these words. Which parameter was refused is not
  // known here, so the help of all that have some is listed.
  if (error.description.rfind("Invalid input", 0) == 0) {
    std::string text;
    for (const automation::ParamInfo& param : entry->params)
      if (!param.help.empty()) text += line(param.name + ": " + param.help);
    return text;
  }
  return "";
}

}  // namespace cli
