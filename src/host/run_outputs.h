#pragma once

// What every run of the zelmo command writes at its end, whatever made the calls (a call script or
// a G-code program): the measures of the drawing, STEP, STL, PNG and the JSON report, each whole
// or not at all.

#include <functional>
#include <string>
#include <vector>

#include "host/cad_session.h"
#include "host/json.h"
#include "host/options.h"
#include "host/report.h"

namespace cli {

// "zelmo: message" on standard error.
void printError(const std::string& message);

// Measures the drawing into `drawing` and writes the outputs the options ask for. `addToReport`
// (when given) adds its keys to the report before it is written. False (after saying why on
// standard error) when the drawing could not be measured or an output could not be written.
bool writeRunOutputs(const Options& options, const CadSession& cad,
                     const std::vector<CallRecord>& calls,
                     const std::vector<std::string>& messageBoxes, double seconds,
                     const std::function<void(Json& report)>& addToReport, DrawingSummary& drawing);

}  // namespace cli
