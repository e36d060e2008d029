/*
 * Turns what a run left behind into one Json tree. resultJson works during the run: the runner
 * stores its answer in each CallRecord, so no Variant is needed when the report is built.
 * buildReport comes afterwards, taking those records, the message boxes and the drawing's
 * measures, and counts its summary figures in the same loops that build the lists. Nothing here
 * keeps state between calls.
 */
#include "host/report.h"

#include <cmath>

namespace cli {

Json resultJson(const automation::Variant& value, const HandleOf& handleOf) {
  using automation::VarType;
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return Json();
    case VarType::Boolean: return Json(value.toBoolean());
    // The three numeric types share one path through double, so a whole number and a fraction
    // reach Json alike.
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: return Json(value.toDouble());
    case VarType::String: return Json(value.toString());
    case VarType::Object: {
      const automation::ObjectPtr object = value.toObject();
      if (!object) return Json();  // Nothing
      // An empty handleOf is tested first, since calling an empty std::function throws; the object
      // is then reported as {"handle": null}, which stays distinct from the plain null for
      // Nothing.
      std::optional<std::string> handle = handleOf ? handleOf(object) : std::nullopt;
      return Json::object().set("handle", handle ? Json(*handle) : Json());
    }
    case VarType::Array: {
      Json items = Json::array();
      // The recursion passes handleOf on, so objects inside nested arrays get their handles too.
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
  if (call.ok) {
    json.set("result", call.result);
  } else {
    // A failed record that carries no error still gets an "error" object, filled from a default
    // ErrorInfo.
    const automation::ErrorInfo error = call.error.value_or(automation::ErrorInfo{});
    json.set("error", Json::object().set("hresult", error.hresultText()).set("description", error.description));
  }
  return json;
}

Json entityJson(const EntityRow& entity) {
  Json json = Json::object();
  json.set("handle", entity.handle).set("type", entity.type).set("visible", entity.visible).set("color", entity.color);
  // "bbox" is present for every entity, null when there is no box, whereas volume, area and length
  // below are left out when unset.
  if (entity.bbox) {
    Json box = Json::array();
    for (double v : *entity.bbox) box.push(v);
    json.set("bbox", box);
  } else {
    json.set("bbox", Json());
  }
  if (entity.volume) json.set("volume", *entity.volume);
  if (entity.area) json.set("area", *entity.area);
  if (entity.length) json.set("length", *entity.length);
  return json;
}

}  // namespace

Json buildReport(const std::vector<CallRecord>& calls, const std::vector<std::string>& messageBoxes,
                 const DrawingSummary& drawing, double seconds) {
  Json callList = Json::array();
  int failed = 0;
  for (const CallRecord& call : calls) {
    callList.push(callJson(call));
    // Counts calls only: a failed directive has no CallRecord and so does not show here.
    if (!call.ok) ++failed;
  }

  Json boxes = Json::array();
  for (const std::string& text : messageBoxes) boxes.push(text);

  Json entities = Json::array();
  std::map<std::string, int> byType;
  int hidden = 0;
  for (const EntityRow& entity : drawing.entities) {
    entities.push(entityJson(entity));
    ++byType[entity.type];
    if (!entity.visible) ++hidden;
  }

  Json groups = Json::object();
  for (const auto& [name, handles] : drawing.groups) {
    Json members = Json::array();
    for (const std::string& handle : handles) members.push(handle);
    groups.set(name, members);
  }

  Json types = Json::object();
  for (const auto& [type, count] : byType) types.set(type, count);

  Json summary = Json::object();
  // The rounding keeps three decimals, which for seconds means milliseconds: 12.34567 becomes
  // 12.346.
  summary.set("calls", static_cast<int>(calls.size()))
      .set("failed", failed)
      .set("entities_by_type", types)
      .set("hidden", hidden)
      .set("part_volume", drawing.partVolume)
      .set("seconds", rounded(seconds));

  return Json::object()
      .set("calls", callList)
      .set("message_boxes", boxes)
      .set("entities", entities)
      .set("groups", groups)
      .set("summary", summary);
}

}  // namespace cli
