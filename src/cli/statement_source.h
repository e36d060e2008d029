#pragma once

// Where a run's statements come from: a call script read line by line (script_file.h), or a
// translation of a machining program that makes the same calls. The runner takes one statement at
// a time from a source, so neither has to be held whole.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/script.h"

namespace cli {

// Reading the statements failed part-way (a read error, out of memory, a script longer than its
// limit, a script that changed while it ran): nothing read so far may stand for the whole. what()
// names the source and says why.
class ScriptReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StatementSource {
 public:
  virtual ~StatementSource() = default;

  // The name messages give the source: "SCRIPT:LINE: ..." (the script as given, "<stdin>", ...).
  virtual const std::string& name() const = 0;
  // The folder that relative file names in directives are read from ("" for the current folder).
  virtual const std::filesystem::path& folder() const = 0;
  // The next statement, or nothing after the last. Raises ScriptReadError or SyntaxError.
  virtual std::optional<Statement> next() = 0;
};

}  // namespace cli
