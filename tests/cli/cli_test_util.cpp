/*
 * Runs the built program as a child process and compares its JSON report with an expected one. A
 * test makes a scratch folder, passes it as the working directory of a run, and gets back the exit
 * code and both output streams as strings. The report, parsed by the test, then goes through a
 * recursive comparison that gathers differences instead of stopping at the first. File helpers and
 * failed runs raise std::runtime_error, while an ordinary nonzero exit is a result for the test to
 * judge.
 */
#include "cli_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace cli_test {

// The process id keeps test programs running at the same time apart, and the counter separates
// folders within one process.
ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("zelmo-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder left by an earlier run may already have this name;
  // clearing it first guarantees an empty start.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;  // a test must not fail on cleaning up
  std::filesystem::remove_all(path_, ignored);
}

// Looks at the top level only and lists subfolders too. Directory order is unspecified, so sorting
// lets tests compare with a fixed list.
std::vector<std::string> ScratchDir::fileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

RunResult runZelmo(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::filesystem::path& stdoutTo, const std::filesystem::path& stdinFrom) {
  // Output goes to files, not pipes, so a large report cannot block the child.
  const std::filesystem::path outFile = stdoutTo.empty() ? cwd / ".zelmo-test-stdout" : stdoutTo;
  const std::filesystem::path errFile = cwd / ".zelmo-test-stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinFrom.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so relative redirect paths are opened from the test's own
  // directory, before the child enters `cwd`. The program is started after this step, so a
  // relative ZELMO_EXE would be looked up in `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> argv{ZELMO_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // The pointers refer into the strings of `argv`, which must not change or go away before the
  // spawn.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ZELMO_EXE, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + ZELMO_EXE);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  if (!WIFEXITED(status)) throw std::runtime_error("zelmo ended by signal " + std::to_string(WTERMSIG(status)));

  RunResult result;
  result.exitCode = WEXITSTATUS(status);
  if (stdoutTo.empty()) {
    result.out = readFile(outFile);
    std::filesystem::remove(outFile);
  }
  // Read only after the child has ended, so the text is complete. Removing the capture files keeps
  // them out of a later fileNames().
  result.err = readFile(errFile);
  std::filesystem::remove(errFile);
  return result;
}

std::vector<std::string> jsonDifferences(const cli::Json& actual, const cli::Json& expected, const std::string& path) {
  std::vector<std::string> problems;
  auto add = [&](const std::string& what) { problems.push_back(path + ": " + what); };
  // "$.summary.ms" gives "ms"; a path with no dot, such as "$", is taken whole because npos + 1
  // wraps to 0.
  const std::string key = path.substr(path.rfind('.') + 1);

  // Tested before the wildcard, so even an expected "*" needs a number here.
  if (key == "ms" || key == "seconds") {
    if (!actual.isNumber() || actual.asNumber() < 0) add("expected a time of 0 or more, found " + actual.dump(false));
    return problems;
  }
  if (expected.isString() && expected.asString() == "*") return problems;
  if (expected.isNumber()) {
    if (!actual.isNumber()) {
      add("expected " + expected.dump(false) + ", found " + actual.dump(false));
    } else {
      // The CAD measures curved solids by numerical integration, good to a few parts in a million.
      const double tolerance = 1e-5 * std::max(1.0, std::abs(expected.asNumber()));
      // An expected 120000 allows a deviation of 1.2, while an expected 0.5 allows 0.00001.
      if (std::abs(actual.asNumber() - expected.asNumber()) > tolerance)
        add("expected " + expected.dump(false) + ", found " + actual.dump(false));
    }
    return problems;
  }
  if (expected.isArray()) {
    // Elements are paired by index, so unequal lengths end the comparison here with both arrays
    // shown whole.
    if (!actual.isArray() || actual.items().size() != expected.items().size()) {
      add("expected " + expected.dump(false) + ", found " + actual.dump(false));
      return problems;
    }
    for (size_t i = 0; i < expected.items().size(); ++i) {
      auto inner = jsonDifferences(actual.items()[i], expected.items()[i], path + "[" + std::to_string(i) + "]");
      problems.insert(problems.end(), inner.begin(), inner.end());
    }
    return problems;
  }
  if (expected.isObject()) {
    if (!actual.isObject()) {
      add("expected an object, found " + actual.dump(false));
      return problems;
    }
    std::string expectedKeys, actualKeys;
    for (const auto& [name, value] : expected.members()) expectedKeys += name + " ";
    for (const auto& [name, value] : actual.members()) actualKeys += name + " ";
    // Joining the names makes their order count. After a mismatch the shared keys are still
    // compared, and a missing one is skipped below since this message already covers it.
    if (expectedKeys != actualKeys) add("expected the keys " + expectedKeys + "found " + actualKeys);
    for (const auto& [name, value] : expected.members()) {
      if (const cli::Json* found = actual.find(name)) {
        auto inner = jsonDifferences(*found, value, path + "." + name);
        problems.insert(problems.end(), inner.begin(), inner.end());
      }
    }
    return problems;
  }
  // Strings, booleans and null arrive here and must match exactly in their serialized form.
  if (actual.dump(false) != expected.dump(false))
    add("expected " + expected.dump(false) + ", found " + actual.dump(false));
  return problems;
}

std::filesystem::path casesDir() { return ZELMO_CLI_CASES_DIR; }
std::filesystem::path examplesDir() { return ZELMO_EXAMPLES_DIR; }
std::filesystem::path hostileDir() { return ZELMO_CLI_HOSTILE_DIR; }

}  // namespace cli_test
