#pragma once

// The JSON report of a run, in the shape and key order of docs/ARCHITECTURE.md, "The report":
// calls, message_boxes, entities, groups, failed_directive (when one failed), summary. Call
// records are kept on disk as they come, so a run of millions of calls reports in bounded memory.

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"
#include "cli/json.h"
#include "cli/warning.h"

namespace cli {

// One statement that called the component.
struct CallRecord {
  int line = 0;
  std::string op;    // as written in the script
  bool ok = true;
  double ms = 0;     // wall time of the call
  Json result;       // resultJson of what it returned (null for a put and for a failed call)
  std::optional<automation::ErrorInfo> error;  // when !ok
  // A machining program's: the machine's time, seconds from the start, when the move the call
  // serves is done.
  std::optional<double> cycleTime{};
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
  // Why the entity could not be measured; then it is listed without measures.
  std::optional<std::string> error{};
};

// The drawing after the run; empty when no drawing was open.
struct DrawingSummary {
  std::vector<EntityRow> entities;                                  // model space order
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // name, member handles
  double partVolume = 0;  // the solids of group "PART"
  std::optional<int> partSolids;  // how many separate solids they are; none when that cannot be told
};

// The first directive that failed.
struct FailedDirective {
  int line = 0;
  std::string text;     // the directive as written
  std::string message;  // why it failed
};

// What the summary says besides the drawing.
struct RunFacts {
  double seconds = 0;        // the run's wall time
  double stockVolume = 0;    // PART's volume before the first call that found stock in it
  std::optional<FailedDirective> failedDirective;
};

// What a host adds to the report (the G-code host's warnings and program): its warnings, as a
// "warnings" section when given, then top-level sections, written before "summary", and keys at
// the end of "summary".
struct ReportExtras {
  std::optional<std::vector<Warning>> warnings;
  Json::Members sections;
  Json::Members summary;
  std::string summaryLine;  // added to the line the command prints on a terminal ("; cycle time 5 s")
};

// The handle of an entity object, or none for an object that is not an entity.
using HandleOf = std::function<std::optional<std::string>(const automation::ObjectPtr&)>;

// A call's result as the report shows it: numbers, strings and booleans as they are, null for Empty,
// Null and Nothing, arrays as arrays (elements converted alike), objects as {"handle": ...} with
// null for an object that is no entity.
Json resultJson(const automation::Variant& value, const HandleOf& handleOf);

class Report {
 public:
  // Raises std::system_error when the temporary file for the call records cannot be made.
  Report();
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Raises std::system_error when the record cannot be written to the temporary file.
  void addCall(const CallRecord& call);
  void addMessageBox(std::string text);

  // The whole report, indented, with a final line break. Raises std::system_error when the call
  // records cannot be read back; a failing stream is the caller's to check.
  void write(std::ostream& out, const DrawingSummary& drawing, const RunFacts& facts,
             const ReportExtras& extras = {}) const;

 private:
  std::FILE* calls_;  // the calls array's items as JSON text, comma-separated
  int callCount_ = 0;
  int failedCount_ = 0;
  std::vector<std::string> messageBoxes_;
};

}  // namespace cli
