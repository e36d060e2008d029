/*
 * Compares the drawing, as text, before and after each random call, and checks its solids and the
 * final report. runCheckedCalls drives this: it takes a snapshot, lets RandomCalls make one call,
 * applies the failure rule to that snapshot, checks the solids and records the call. The records
 * then go to checkReport, once the run is over. A breach found on the way ends in broken(), which
 * aborts the process, so the checks return nothing to their callers.
 */
#include "drawing_checks.h"

#include <BRepCheck_Analyzer.hxx>
#include <OSD.hxx>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "automation/error.h"
#include "embedded_cad/host.h"
#include "cli/json.h"

namespace fuzzing {

namespace host = embedded_cad::host;

void broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

std::string snapshot(const cli::CadSession& session) {
  std::ostringstream out;
  // Seventeen significant digits tell any two doubles apart. With the default six, volumes of
  // 1000.0001 and 1000.0002 would both print as 1000 and the change would go unseen.
  out.precision(17);
  const auto drawing = session.activeDrawing();
  // Differs from the empty text of a drawing with no entities and no groups, so opening or closing
  // a drawing counts as a change.
  if (!drawing) return "no drawing";
  for (const host::EntityInfo& e : host::listEntities(*drawing)) {
    // A measure an entity lacks prints as -1. Comparing text also lets a NaN measure equal itself,
    // which comparing the doubles would not.
    out << e.handle << ' ' << e.type << ' ' << e.visible << ' ' << e.color << ' '
        << e.volume.value_or(-1) << ' ' << e.area.value_or(-1) << ' ' << e.length.value_or(-1)
        << ' ' << e.error.value_or("") << '\n';
  }
  for (const host::GroupInfo& g : host::listGroups(*drawing)) {
    out << g.name << ':';
    for (const std::string& handle : g.handles) out << ' ' << handle;
    out << '\n';
  }
  return out.str();
}

void checkSolids(const cli::CadSession& session, const std::string& after) {
  const auto drawing = session.activeDrawing();
  if (!drawing) return;
  for (const host::EntityInfo& e : host::listEntities(*drawing)) {
    if (e.type != "3dSolid" || e.error) continue;
    TopoDS_Shape shape;
    try {
      shape = host::entityShape(*drawing, e.handle);
    } catch (const automation::Error&) {
      continue;  // erased
    }
    if (!shape.IsNull() && !BRepCheck_Analyzer(shape).IsValid())
      broken("solid " + e.handle + " fails BRepCheck_Analyzer after " + after);
  }
}

void checkRefusalChangedNothing(const RandomCall& call, const std::string& before,
                                const cli::CadSession& session) {
  if (call.result.ok()) return;
  const uint32_t code = call.result.error->hresult;
  // Other errors may be raised while the member is already running, so under this rule they are
  // let through without comparing the drawing.
  if (code != static_cast<uint32_t>(automation::ErrorCode::NoSuchMember) &&
      code != static_cast<uint32_t>(automation::ErrorCode::WrongArgumentCount))
    return;
  if (snapshot(session) != before)
    broken(call.text() + " was refused before it ran, yet the drawing changed");
}

void checkFailureChangedNothing(const RandomCall& call, const std::string& before,
                                const cli::CadSession& session) {
  if (call.result.ok()) return;
  if (snapshot(session) != before)
    broken(call.text() + " failed (" + call.result.error->description +
           "), yet the drawing changed");
}

cli::CallRecord recordOf(const RandomCall& call, int line) {
  cli::CallRecord record;
  record.line = line;
  record.op = call.member ? call.member->name : "?";
  record.ok = call.result.ok();
  if (record.ok)
    record.result = cli::resultJson(call.result.value, &cli::CadSession::handleOf);
  else
    record.error = call.result.error;
  return record;
}

void checkReport(const std::vector<cli::CallRecord>& calls, const cli::CadSession& session) {
  cli::Report report;
  for (const cli::CallRecord& call : calls) report.addCall(call);
  std::ostringstream text;
  report.write(text, session.summary(), cli::RunFacts{});
  try {
    const cli::Json json = cli::parseJson(text.str());
    // broken() aborts rather than throws, so the handler below sees only parse errors.
    if (!json.find("summary") || !json.find("entities"))
      broken("the report lacks its summary or entities");
  } catch (const cli::JsonError& error) {
    broken(std::string("the report does not parse: ") + error.what());
  }
}

std::vector<cli::CallRecord> runCheckedCalls(RandomCalls& calls, FuzzedDataProvider& data,
                                             const cli::CadSession& cad, int maxCalls,
                                             FailureRule rule) {
  std::vector<cli::CallRecord> records;
  RandomCall call;
  // An exhausted FuzzedDataProvider keeps returning the lowest value of each range, so going on
  // would only repeat the same choices.
  for (int i = 0; i < maxCalls && data.remaining_bytes() > 0; ++i) {
    // Has to come before next(), which makes the call as well as choosing it.
    const std::string before = snapshot(cad);
    if (!calls.next(call)) break;
    if (rule == FailureRule::FailuresChangeNothing)
      checkFailureChangedNothing(call, before, cad);
    else
      checkRefusalChangedNothing(call, before, cad);
    checkSolids(cad, call.text());
    records.push_back(recordOf(call, i + 1));
  }
  return records;
}

void keepSignalsForTheFuzzer() {
  embedded_cad::host::initialiseKernel();
  OSD::SetSignal(OSD_SignalMode_AsIs, false);
}

}  // namespace fuzzing
