#pragma once

// The JSON report of a run, in the shape and key order of DESIGN §5:
// calls, message_boxes, entities, groups, summary.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"
#include "host/json.h"

namespace cli {

// One statement that called the component.
struct CallRecord {
  int line = 0;
  std::string op;    // as written in the script
  bool ok = true;
  double ms = 0;     // wall time of the call
  Json result;       // resultJson of what it returned (null for a put and for a failed call)
  std::optional<automation::ErrorInfo> error;  // when !ok
};

// One entity of the drawing's model space.
struct EntityRow {
  std::string handle;
  std::string type;  // "Line", "Arc", "Circle", "Polyline", "Region", "3dSolid"
  bool visible = true;
  std::string color;
  std::optional<std::array<double, 6>> bbox;  // none for an entity with no geometry left
  std::optional<double> volume;               // solids
  std::optional<double> area;                 // regions
  std::optional<double> length;               // curves
};

// The drawing after the run; empty when no drawing was open.
struct DrawingSummary {
  std::vector<EntityRow> entities;                                  // model space order
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // name, member handles
  double partVolume = 0;  // the solids of group "PART"
};

// The handle of an entity object, or none for an object that is not an entity.
using HandleOf = std::function<std::optional<std::string>(const automation::ObjectPtr&)>;

// A call's result as the report shows it: numbers, strings and booleans as they are, null for Empty,
// Null and Nothing, arrays as arrays (elements converted alike), objects as {"handle": ...} with
// null for an object that is no entity.
Json resultJson(const automation::Variant& value, const HandleOf& handleOf);

// The whole report. `seconds` is the run's wall time.
Json buildReport(const std::vector<CallRecord>& calls, const std::vector<std::string>& messageBoxes,
                 const DrawingSummary& drawing, double seconds);

}  // namespace cli
