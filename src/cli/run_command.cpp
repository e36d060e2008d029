/*
 * Runs one script from start to exit code, with every refusal made before the session exists.
 * Opening, the overlap check and the design load each end with the usage code, so a later step can
 * count on the earlier ones, and a LoadError afterwards ends with the failed code.
 */
#include "cli/run_command.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/component_loader.h"
#include "cli/design_check.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/script_file.h"
#include "cli/session.h"

namespace cli {

int runCommand(const Options& options, const RunHooks& hooks) {
  // The whole script is checked before anything runs, and read again statement by statement.
  std::unique_ptr<ScriptFile> script;
  try {
    script = openScript(options.script);
  } catch (const SyntaxError& error) {
    say(error.what());
    return kExitUsage;
  } catch (const ScriptReadError& error) {
    say(std::string("zelmo: ") + error.what());
    return kExitUsage;
  }
  std::vector<NamedFile> inputs;
  // A script given as "-" is left out of the list of input files.
  if (options.script != "-") inputs.emplace_back("the script", options.script);
  for (const std::filesystem::path& file : script->stockFiles()) inputs.emplace_back("the stock", file);
  if (options.design) inputs.emplace_back("the design", *options.design);
  if (const std::optional<std::string> overlap = overlappingFiles(options, inputs)) {
    say("zelmo: " + *overlap);
    return kExitUsage;
  }
  std::optional<DesignCheck> design;
  if (!loadDesignSaying(options, design)) return kExitUsage;
  try {
    RunRequest request = runRequestOf(options);
    request.hooks = hooks;
    // The request holds only a pointer, so design is declared outside the try block and outlives
    // the session.
    request.design = design ? &*design : nullptr;
    RunSession session(request);
    return session.finish(session.run(*script, script->callCount()));
  } catch (const LoadError& error) {
    say(std::string("zelmo: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace cli
