/*
 * Produces a run's outputs in a fixed order: the drawing is measured, then STEP, STL and PNG are
 * exported, then the report is built from the measures. A failure is printed and remembered in one
 * flag, and the remaining outputs are still tried. The flag is the return value, so one failed
 * output is enough for false.
 */
#include "host/run_outputs.h"

#include <cstdio>

#include "host/output.h"

namespace cli {

void printError(const std::string& message) {
  std::fprintf(stderr, "zelmo: %s\n", message.c_str());
}

namespace {

// Writes one output; false (after saying why) when it could not be written.
bool writeOutput(const std::filesystem::path& target,
                 const std::function<void(const std::filesystem::path&)>& write) {
  // Only OutputError becomes a false result; an exception of another type passes on to the caller.
  try {
    writeAtomically(target, write);
    return true;
  } catch (const OutputError& error) {
    printError(error.what());
    return false;
  }
}

}  // namespace

bool writeRunOutputs(const Options& options, const CadSession& cad,
                     const std::vector<CallRecord>& calls,
                     const std::vector<std::string>& messageBoxes, double seconds,
                     const std::function<void(Json& report)>& addToReport,
                     DrawingSummary& drawing) {
  bool outputsOk = true;
  // When summary() throws, the assignment never happens: `drawing` keeps what the caller passed
  // in, and the report below is built from that.
  try {
    drawing = cad.summary();
  } catch (const std::exception& error) {
    printError(std::string("cannot measure the drawing: ") + error.what());
    outputsOk = false;
  }
  // `&=` evaluates its right side even when the flag is already false, unlike `&&`, so an earlier
  // failure does not skip this export.
  if (options.step)
    outputsOk &= writeOutput(*options.step,
                             [&](const std::filesystem::path& file) { cad.exportStep(file); });
  if (options.stl)
    outputsOk &=
        writeOutput(*options.stl, [&](const std::filesystem::path& file) { cad.exportStl(file); });
  if (options.png)
    outputsOk &= writeOutput(*options.png, [&](const std::filesystem::path& file) {
      cad.renderPng(file, options.width, options.height);
    });
  if (options.report) {
    Json report = buildReport(calls, messageBoxes, drawing, seconds);
    // Must run between building and dumping, or the added keys would miss the text.
    if (addToReport) addToReport(report);
    const std::string text = report.dump() + "\n";
    if (*options.report == "-") {
      // Standard output is an output too: a full disk or a closed pipe is exit 3, not a quiet 0.
      const bool written =
          std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
      if (!written) {
        printError("cannot write the report to standard output");
        outputsOk = false;
      }
    } else {
      outputsOk &= writeOutput(*options.report, [&](const std::filesystem::path& file) {
        writeTextAtomically(file, text);
      });
    }
  }
  return outputsOk;
}

}  // namespace cli
