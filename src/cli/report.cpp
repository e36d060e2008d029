/*
 * Builds the JSON report of a run in two stages. During the run addCall() turns each record into
 * finished JSON text and appends it to an anonymous temporary file, so memory does not grow with
 * the number of calls; only the counts and message boxes stay in the object. At the end write()
 * copies that text between hand-written brackets, then adds the drawing, the optional sections and
 * the summary as further members of the same outer object.
 */
#include "cli/report.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "cli/temporary.h"

namespace cli {

// Arrays are converted element by element through recursion, so nested arrays keep their shape. An
// object becomes {"handle": ...}, with null when `handleOf` is empty or knows no handle for it; an
// empty object reference is plain null.
Json resultJson(const automation::Variant& value, const HandleOf& handleOf) {
  using automation::VarType;
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return Json();
    case VarType::Boolean: return Json(value.toBoolean());
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: return Json(value.toDouble());
    case VarType::String: return Json(value.toString());
    case VarType::Object: {
      const automation::ObjectPtr object = value.toObject();
      if (!object) return Json();  // Nothing
      std::optional<std::string> handle = handleOf ? handleOf(object) : std::nullopt;
      return Json::object().set("handle", handle ? Json(*handle) : Json());
    }
    case VarType::Array: {
      Json items = Json::array();
      for (const automation::Variant& element : value.array().elements()) items.push(resultJson(element, handleOf));
      return items;
    }
  }
  return Json();
}

namespace {

// Timings to the microsecond: finer digits are noise and make reports harder to read.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }

Json callJson(const CallRecord& call) {
  Json json = Json::object();
  json.set("line", call.line).set("op", call.op).set("ok", call.ok).set("ms", rounded(call.ms));
  if (call.cycleTime) json.set("cycle_time", rounded(*call.cycleTime));
  if (call.ok) {
    json.set("result", call.result);
  } else {
    // A failed call recorded without details gets a default ErrorInfo, so "error" is still an
    // object with both keys.
    const automation::ErrorInfo error = call.error.value_or(automation::ErrorInfo{});
    json.set("error", Json::object().set("hresult", error.hresultText()).set("description", error.description));
  }
  return json;
}

Json entityJson(const EntityRow& entity) {
  Json json = Json::object();
  json.set("handle", entity.handle).set("type", entity.type).set("visible", entity.visible).set("color", entity.color);
  // A row with an error ends here: readers find its identity and the message, but no measurements.
  if (entity.error) return json.set("error", *entity.error);
  if (entity.bbox) {
    Json box = Json::array();
    for (double v : *entity.bbox) box.push(v);
    json.set("bbox", box);
  } else {
    // A missing box is written as null, whereas a missing volume, area or length leaves its key
    // out.
    json.set("bbox", Json());
  }
  if (entity.volume) json.set("volume", *entity.volume);
  if (entity.area) json.set("area", *entity.area);
  if (entity.length) json.set("length", *entity.length);
  return json;
}

// Reads errno when called, so nothing that may change it should run between the failure and this
// call.
[[noreturn]] void raiseErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

Report::Report() {
  const int fd = anonymousTemporaryFile();
  calls_ = ::fdopen(fd, "w+");
  // The destructor does not run when a constructor throws, so the descriptor has to be closed
  // here; once fdopen succeeds, the stream owns it.
  if (!calls_) {
    ::close(fd);
    raiseErrno("cannot keep the call records");
  }
}

Report::~Report() { std::fclose(calls_); }

void Report::addCall(const CallRecord& call) {
  // Each item as it stands in the report: indented under "calls", after a comma from the second on.
  const std::string text = (callCount_ > 0 ? ",\n    " : "\n    ") + callJson(call).dump(true, 2);
  if (std::fwrite(text.data(), 1, text.size(), calls_) != text.size()) raiseErrno("cannot keep the call records");
  // Counted only after the write succeeded, because the count decides whether the next record
  // starts with a comma.
  ++callCount_;
  if (!call.ok) ++failedCount_;
}

void Report::addMessageBox(std::string text) { messageBoxes_.push_back(std::move(text)); }

void Report::write(std::ostream& out, const DrawingSummary& drawing, const RunFacts& facts,
                   const ReportExtras& extras) const {
  out << "{\n  \"calls\": [";
  // The stream was last written to, and must be flushed or repositioned before it may be read.
  if (std::fflush(calls_) != 0 || std::fseek(calls_, 0, SEEK_SET) != 0) raiseErrno("cannot read the call records");
  char buffer[64 * 1024];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, calls_)) out.write(buffer, static_cast<std::streamsize>(got));
  if (std::ferror(calls_)) raiseErrno("cannot read the call records");
  // Back to the end, so that a later addCall() appends instead of writing over earlier records.
  std::fseek(calls_, 0, SEEK_END);
  // Without calls the bracket closes directly, giving "calls": [].
  out << (callCount_ > 0 ? "\n  ]" : "]");

  Json rest = Json::object();
  Json boxes = Json::array();
  for (const std::string& text : messageBoxes_) boxes.push(text);
  rest.set("message_boxes", boxes);

  Json entities = Json::array();
  // Filled while the entities are listed and used in the summary below; the map puts the types in
  // name order.
  std::map<std::string, int> byType;
  int hidden = 0;
  for (const EntityRow& entity : drawing.entities) {
    entities.push(entityJson(entity));
    ++byType[entity.type];
    if (!entity.visible) ++hidden;
  }
  rest.set("entities", entities);

  Json groups = Json::object();
  for (const auto& [name, handles] : drawing.groups) {
    Json members = Json::array();
    for (const std::string& handle : handles) members.push(handle);
    groups.set(name, members);
  }
  rest.set("groups", groups);

  if (facts.failedDirective) {
    rest.set("failed_directive", Json::object()
                                     .set("line", facts.failedDirective->line)
                                     .set("text", facts.failedDirective->text)
                                     .set("message", facts.failedDirective->message));
  }
  if (extras.warnings) {
    Json warnings = Json::array();
    for (const Warning& w : *extras.warnings)
      warnings.push(Json::object().set("line", w.line).set("kind", w.kind).set("message", w.message));
    rest.set("warnings", warnings);
  }
  for (const auto& [key, value] : extras.sections) rest.set(key, value);

  Json types = Json::object();
  for (const auto& [type, count] : byType) types.set(type, count);
  Json summary = Json::object();
  // The removed volume is derived, not measured: a stock of 1000 and a part of 750 give 250. An
  // unknown solid count is written as null.
  summary.set("calls", callCount_)
      .set("failed", failedCount_)
      .set("entities_by_type", types)
      .set("hidden", hidden)
      .set("part_volume", drawing.partVolume)
      .set("part_solids", drawing.partSolids ? Json(*drawing.partSolids) : Json())
      .set("stock_volume", facts.stockVolume)
      .set("removed_volume", facts.stockVolume - drawing.partVolume)
      .set("seconds", rounded(facts.seconds));
  for (const auto& [key, value] : extras.summary) summary.set(key, value);
  rest.set("summary", summary);

  // Each member is written separately because the outer object was opened by hand above; the
  // leading comma is right even for the first, since "calls" always precedes it.
  for (const auto& [key, value] : rest.members()) out << ",\n  " << jsonQuote(key) << ": " << value.dump(true, 1);
  out << "\n}\n";
}

}  // namespace cli
