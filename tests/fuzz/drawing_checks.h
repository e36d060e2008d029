#pragma once

// What every fuzz target checks after each input besides "no crash": every solid of the drawing
// passes Open CASCADE's checker, a call refused before it ran changed nothing, and the JSON report
// of the run parses. A broken invariant prints what broke and aborts, so libFuzzer keeps the input.

#include <string>
#include <vector>

#include "automation/object.h"
#include "cli/cad_session.h"
#include "cli/report.h"
#include "random_calls.h"

namespace fuzzing {

[[noreturn]] void broken(const std::string& what);

// The drawing's entities (handle, type, visibility, colour, measures) and groups, as text.
std::string snapshot(const cli::CadSession& cad);

// Aborts when a solid of the drawing fails BRepCheck_Analyzer.
void checkSolids(const cli::CadSession& cad, const std::string& after);

// Aborts when `call` failed with an error raised before the member runs (no such member, wrong
// argument count) and the drawing changed all the same.
void checkRefusalChangedNothing(const RandomCall& call, const std::string& before,
                                const cli::CadSession& cad);

// Aborts when `call` failed and the drawing changed all the same: the embedded CAD's operations
// either do what they are asked or leave everything as it was.
void checkFailureChangedNothing(const RandomCall& call, const std::string& before,
                                const cli::CadSession& cad);

// The record of `call` as the report keeps it.
cli::CallRecord recordOf(const RandomCall& call, int line);

// Aborts when the report of `calls` and the drawing does not parse as JSON or lacks its summary.
void checkReport(const std::vector<cli::CallRecord>& calls, const cli::CadSession& cad);

// Which failed calls must have changed nothing: those refused before the member ran, or any.
enum class FailureRule { RefusalsChangeNothing, FailuresChangeNothing };

// Makes up to `maxCalls` calls of `calls` while the input lasts, checking after each the solids and
// `rule`; returns their records, for checkReport.
std::vector<cli::CallRecord> runCheckedCalls(RandomCalls& calls, FuzzedDataProvider& data,
                                             const cli::CadSession& cad, int maxCalls,
                                             FailureRule rule);

// Open CASCADE's signal handling off, so a fault inside it is the fuzzer's crash, not an exception.
void keepSignalsForTheFuzzer();

}  // namespace fuzzing
