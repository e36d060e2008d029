// zelmo: runs a call script against the Zelmo3 component and the embedded CAD and writes what a
// person can look at: STEP, STL, a PNG picture and a JSON report. Exit codes: exit_codes.h.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/registry.h"
#include "cli/component_loader.h"
#include "cli/describe.h"
#include "cli/design_check.h"
#include "cli/exit_codes.h"
#include "cli/gcode_command.h"
#include "cli/run_command.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "embedded_cad/host.h"
#include "component/prog_id.h"

namespace cli {
namespace {

void printError(const std::string& message) { say("zelmo: " + message); }

int describeCommand(const Options& options) {
  try {
    loadComponentLibrary(componentLibraryPath());
  } catch (const LoadError& error) {
    printError(error.what());
    return kExitFailed;
  }
  const auto entry = automation::registry::findClass(zelmo::kProgId);
  if (!entry || !entry->typeInfo) {
    printError(std::string(zelmo::kProgId) + " is registered without type information");
    return kExitFailed;
  }
  if (options.member.empty()) {
    std::fputs(describeType(*entry->typeInfo, entry->progId).c_str(), stdout);
    return kExitDone;
  }
  if (const auto text = describeMember(*entry->typeInfo, options.member)) {
    std::fputs(text->c_str(), stdout);
    return kExitDone;
  }
  std::vector<std::string> names;
  for (const automation::MemberInfo& member : entry->typeInfo->members) names.push_back(member.name);
  const std::vector<std::string> near = nearNames(options.member, names);
  printError(entry->typeInfo->name + " has no member " + options.member +
             (near.empty() ? "" : "; did you mean " + near.front() + "?"));
  return kExitUsage;
}

}  // namespace
}  // namespace cli

namespace {

// The command's exit: a face merge left running past its budget is given a few seconds, and when it
// still runs the process ends without running the destructors under it (every output is written
// and closed by now), since an exit under Open CASCADE's feet can hang.
int exitWith(int code) {
  if (!embedded_cad::host::backgroundWorkFinished(5.0)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

int runMain(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) { return exitWith(runMain(argc, argv)); }

namespace {

int runMain(int argc, char** argv) {
  using namespace cli;
  Options options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    printError(error.what());
    std::fputs("zelmo --help lists the commands and options\n", stderr);
    return kExitUsage;
  }
  try {
    switch (options.command) {
      case Command::Help: std::fputs(commandHelp(options.helpFor).c_str(), stdout); return kExitDone;
      case Command::Version: std::printf("zelmo %s\n", ZELMO_VERSION); return kExitDone;
      case Command::Describe: return describeCommand(options);
      case Command::Run: return runCommand(options);
      case Command::Gcode: return gcodeCommand(options);
    }
  } catch (const std::exception& error) {
    // Everything expected is handled above; this is the last word before the process ends.
    printError(std::string("unexpected failure: ") + error.what());
  }
  return kExitFailed;
}

}  // namespace
