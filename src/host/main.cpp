// zelmo: runs a call script against the Zelmo3 component and the embedded CAD and writes what a
// person can look at: STEP, STL, a PNG picture and a JSON report. Exit codes: 0 done; 1 a call or
// directive failed, or the component could not be loaded; 2 usage or syntax error; 3 an output
// could not be written.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/message_box.h"
#include "automation/registry.h"
#include "host/cad_session.h"
#include "host/component_loader.h"
#include "host/describe.h"
#include "host/options.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/report.h"
#include "host/runner.h"
#include "host/script.h"
#include "host/viewer/html_output.h"

namespace cli {
namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2, kOutputFailed = 3;

void printError(const std::string& message) { std::fprintf(stderr, "zelmo: %s\n", message.c_str()); }

int describeCommand() {
  try {
    loadComponentLibrary(componentLibraryPath());
  } catch (const LoadError& error) {
    printError(error.what());
    return kFailed;
  }
  const auto entry = automation::registry::findClass(kComponentProgId);
  if (!entry || !entry->typeInfo) {
    printError(std::string(kComponentProgId) + " is registered without type information");
    return kFailed;
  }
  std::fputs(describeType(*entry->typeInfo, entry->progId).c_str(), stdout);
  return kDone;
}

// Writes one output; false (after saying why) when it could not be written.
bool writeOutput(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& write) {
  try {
    writeAtomically(target, write);
    return true;
  } catch (const OutputError& error) {
    printError(error.what());
    return false;
  }
}

int runCommand(const Options& options) {
  Script script;
  try {
    script = loadScript(options.script);
  } catch (const SyntaxError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kUsage;
  } catch (const std::runtime_error& error) {
    printError(error.what());
    return kUsage;
  }

  std::vector<std::string> messageBoxes;
  automation::setMessageBoxHandler([&](const std::string& text, const std::string& title) {
    messageBoxes.push_back(text);
    if (!options.quiet) std::fprintf(stderr, "zelmo: message box \"%s\": %s\n", title.c_str(), text.c_str());
  });

  try {
    loadComponentLibrary(componentLibraryPath());
  } catch (const LoadError& error) {
    printError(error.what());
    return kFailed;
  }
  // The session outlives the component, so the component lets go of its CAD objects first.
  CadSession cad(options.cad);
  automation::Variant component;
  try {
    component = automation::Variant(createComponent());
  } catch (const LoadError& error) {
    printError(error.what());
    return kFailed;
  }

  std::unique_ptr<viewer::HtmlOutput> html;
  if (options.html) {
    html = std::make_unique<viewer::HtmlOutput>(
        viewer::HtmlRequest{*options.html, options.htmlFrames}, options.script.filename().string(),
        viewer::readSourceText(options.script), script.callCount());
  }

  const bool terminal = !options.quiet && isTerminal(stderr);
  ProgressBar progress(script.callCount(), terminal);
  RunSettings settings;
  settings.keepGoing = options.keepGoing;
  settings.handleOf = &CadSession::handleOf;
  settings.onCallDone = [&](int done) { progress.update(done); };
  settings.onFailure = [&](const std::string& message) {
    progress.clear();
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  if (html) {
    settings.onStatementDone = [&](const Statement& statement, const CallRecord* call, const std::string* error) {
      html->afterStatement(statement, call, error);
    };
  }
  const RunOutcome outcome = runScript(script, component, cad, settings);
  progress.clear();

  bool outputsOk = true;
  DrawingSummary drawing;
  try {
    drawing = cad.summary();
  } catch (const std::exception& error) {
    printError(std::string("cannot measure the drawing: ") + error.what());
    outputsOk = false;
  }
  if (options.step)
    outputsOk &= writeOutput(*options.step, [&](const std::filesystem::path& file) { cad.exportStep(file); });
  if (options.stl)
    outputsOk &= writeOutput(*options.stl, [&](const std::filesystem::path& file) { cad.exportStl(file); });
  if (options.png)
    outputsOk &= writeOutput(*options.png, [&](const std::filesystem::path& file) {
      cad.renderPng(file, options.width, options.height);
    });
  if (html) {
    try {
      html->write(messageBoxes);
    } catch (const OutputError& error) {
      printError(error.what());
      outputsOk = false;
    }
  }
  if (options.report) {
    const std::string text = buildReport(outcome.calls, messageBoxes, drawing, outcome.seconds).dump() + "\n";
    if (*options.report == "-") {
      // Standard output is an output too: a full disk or a closed pipe is exit 3, not a quiet 0.
      const bool written =
          std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
      if (!written) {
        printError("cannot write the report to standard output");
        outputsOk = false;
      }
    } else {
      outputsOk &= writeOutput(*options.report, [&](const std::filesystem::path& file) { writeTextAtomically(file, text); });
    }
  }

  if (terminal) {
    std::fprintf(stderr, "%zu calls, %d failed%s; part volume %.2f; %.2f s\n", outcome.calls.size(),
                 outcome.failedCalls, outcome.stopped ? " (stopped)" : "", drawing.partVolume, outcome.seconds);
  }
  if (!outputsOk) return kOutputFailed;
  return outcome.ok() ? kDone : kFailed;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  using namespace cli;
  Options options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    printError(error.what());
    std::fputs("zelmo --help lists the commands and options\n", stderr);
    return kUsage;
  }
  try {
    switch (options.command) {
      case Command::Help: std::fputs(usageText().c_str(), stdout); return kDone;
      case Command::Version: std::printf("zelmo %s\n", ZELMO_VERSION); return kDone;
      case Command::Describe: return describeCommand();
      case Command::Run: return runCommand(options);
    }
  } catch (const std::exception& error) {
    // Everything expected is handled above; this is the last word before the process ends.
    printError(std::string("unexpected failure: ") + error.what());
  }
  return kFailed;
}
