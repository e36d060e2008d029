#pragma once

// Shared pieces of the zelmo command's tests: a scratch folder, running the built program, and
// comparing a report with its expected JSON within a tolerance.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/json.h"

namespace cli_test {

// A fresh empty folder, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The names of the files in it, sorted.
  std::vector<std::string> fileNames() const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built zelmo with `args` in the folder `cwd`, standard input from `stdinFrom` (empty). Standard output goes
// to `stdoutTo` when given (then `out` stays empty), e.g. /dev/full. Raises std::runtime_error when
// the program cannot be started or ends by a signal.
RunResult runZelmo(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::filesystem::path& stdoutTo = {}, const std::filesystem::path& stdinFrom = "/dev/null");

// Every difference between `actual` and `expected`, each as "PATH: what". Numbers match within
// 1e-5 relative (at least 1e-5 absolute); the timing keys "ms" and "seconds" need only be numbers
// of 0 or more; an expected string "*" matches any value. Objects must have the same keys in the
// same order, arrays the same length.
std::vector<std::string> jsonDifferences(const cli::Json& actual, const cli::Json& expected,
                                         const std::string& path = "$");

// The folders the build passes in.
std::filesystem::path casesDir();     // tests/cli/cases
std::filesystem::path examplesDir();  // examples
std::filesystem::path hostileDir();   // tests/cli/hostile

}  // namespace cli_test
