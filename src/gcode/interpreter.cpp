/*
 * Feeds a G-code program to an external interpreter and hands each command it prints to a handler.
 * run() writes a numbered copy, the tool table and a parameter file into a private folder, starts
 * the child there with its output spooled to disk, and then turns the child's way of ending into a
 * result or an exception. Because lines reach the handler while the child still runs, it may have
 * acted on commands before run() throws. replay() reads the spool back, so it depends on the
 * folder, which lives as long as the Interpretation that owns it.
 */
#include "gcode/interpreter.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <optional>
#include <vector>

#include "gcode/child_process.h"
#include "gcode/line_numbering.h"

#ifndef ZELMO_RS274
// Used unless the build defines the macro itself.
#define ZELMO_RS274 "/usr/bin/rs274"
#endif

namespace gcode {
namespace {

// File names inside the private folder.
constexpr const char* kProgramCopy = "program.ngc";
constexpr const char* kToolFile = "tools.tbl";
constexpr const char* kParameterFile = "parameters.var";
constexpr const char* kSpoolFile = "commands.txt";

// The stream is closed before it is tested because buffered text may reach the disk only then; a
// full disk would otherwise go unnoticed.
void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The numbered copy the interpreter reads; the number of program lines.
int writeNumberedCopy(const std::filesystem::path& program, const std::filesystem::path& copy) {
  // Trouble with the user's program raises ProgramFileError, while a copy that cannot be written
  // is a plain runtime_error. With an error code, exists() gives false instead of throwing, so a
  // path that cannot be examined is also reported as missing.
  std::error_code ec;
  if (!std::filesystem::exists(program, ec))
    throw ProgramFileError(program.string() + ": no such program");
  if (std::filesystem::is_directory(program, ec))
    throw ProgramFileError(program.string() + ": is a folder, not a program");
  std::ifstream in(program, std::ios::binary);
  if (!in) throw ProgramFileError(program.string() + ": cannot read the program");
  std::ofstream out(copy, std::ios::binary);
  const NumberingResult numbered = numberProgramLines(in, out);
  // Reaching the end of the program also ends the reading, so only bad() tells a real read error
  // from a normal finish.
  if (in.bad()) throw ProgramFileError(program.string() + ": cannot read the program");
  out.close();
  if (!out) throw std::runtime_error("cannot write " + copy.string());
  return numbered.lines;
}

// Splits at line feeds, dropping one carriage return before each and leaving out empty lines:
// "a\r\n\nb" gives "a" and "b". A last line without a line feed counts too.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. An empty `from` would match everywhere and never end the loop.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The interpreter's standard error after a rejected program: "executing", the message (one line,
// rarely more), then the text of the line it was reading.
InterpreterError rejection(const std::filesystem::path& program, const std::filesystem::path& copy,
                           const std::string& standardError) {
  std::vector<std::string> lines = linesOf(standardError);
  std::size_t first = 0;
  // The last "executing" wins; without one, first stays 0 and all lines are kept.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "executing") first = i + 1;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));

  std::string message, lineText;
  // A single remaining line is taken as the message, leaving no line text and so no number to find
  // in it.
  if (lines.size() >= 2) {
    lineText = lines.back();
    lines.pop_back();
  }
  for (const std::string& line : lines) message += (message.empty() ? "" : " ") + line;
  if (message.empty()) message = "the interpreter rejected the program";
  // The interpreter knows the program by its numbered copy.
  replaceAll(message, copy.string(), program.string());

  const std::optional<int> line = lineNumberOf(lineText);
  if (line) {
    // Show the line as the program has it, without the host's number.
    const std::string ours = "N" + std::to_string(*line) + " ";
    const std::size_t at = lineText.find(ours);
    if (at != std::string::npos) lineText.erase(at, ours.size());
  }
  return InterpreterError(program.string(), line.value_or(0), message, lineText);
}

// At most the last three non-empty lines, ready to append to a message: five lines a to e give ":
// c / d / e", and no lines give an empty string.
std::string lastLines(const std::string& text) {
  const std::vector<std::string> lines = linesOf(text);
  std::string tail;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    tail += (tail.empty() ? "" : " / ") + lines[i];
  return tail.empty() ? "" : ": " + tail;
}

}  // namespace

std::filesystem::path InterpreterSettings::defaultInterpreter() { return ZELMO_RS274; }

// A line of 0 means unknown and is left out of what(): "part.ngc:12: message" against "part.ngc:
// message". The base is initialised before the members, so message is still whole when what() is
// built from it.
InterpreterError::InterpreterError(const std::string& program, int line, std::string message,
                                   std::string lineText)
    : std::runtime_error(program + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         message),
      line_(line),
      message_(std::move(message)),
      lineText_(std::move(lineText)) {}

Interpretation::PrivateFolder::PrivateFolder() {
  // mkdtemp replaces the X's in place, so pattern holds the real folder name only after the call
  // succeeds.
  std::string pattern = (std::filesystem::temp_directory_path() / "zelmo-gcode-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a private folder for the interpreter: " +
                             std::string(strerror(errno)));
  path_ = pattern;
  watch_ = std::make_unique<cli::interrupt::WatchedFolder>(path_);
}

Interpretation::PrivateFolder& Interpretation::PrivateFolder::operator=(
    PrivateFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes to `old`, whose destructor removes it at the end of the block.
    // Emptying other.path_ keeps the moved-from object from deleting the folder it gave away.
    // Without the self-assignment test, the object would delete its own folder.
    PrivateFolder old(std::move(*this));
    path_ = std::exchange(other.path_, {});
    watch_ = std::move(other.watch_);
  }
  return *this;
}

Interpretation::PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;  // a leftover temporary folder must not turn a result into a failure
  std::filesystem::remove_all(path_, ignored);
}

Interpretation Interpretation::run(const std::filesystem::path& program, const ToolTable& tools,
                                   const InterpreterSettings& settings,
                                   const CommandHandler& onCommand) {
  // Creates the private folder; any exception below destroys result and the folder with it.
  Interpretation result;
  const std::filesystem::path& folder = result.folder_.path();
  const std::filesystem::path copy = folder / kProgramCopy;
  result.spool_ = folder / kSpoolFile;

  std::error_code ec;
  const std::filesystem::path absoluteProgram = std::filesystem::absolute(program, ec);
  result.programLines_ = writeNumberedCopy(program, copy);
  writeFile(folder / kToolFile, interpreterToolTable(tools));
  writeFile(folder / kParameterFile, "");

  ChildCommand command;
  command.executable = settings.executable;
  command.arguments = {
      "-g",         "-t", (folder / kToolFile).string(), "-v", (folder / kParameterFile).string(),
      copy.string()};
  // The child works in the program's own folder although it reads the copy, while HOME and TMPDIR
  // lead into the private folder, so files it puts there are removed along with it.
  command.workingDirectory = absoluteProgram.parent_path();
  command.environment = {{"HOME", folder.string()}, {"TMPDIR", folder.string()}};
  command.timeLimit = settings.timeLimit;

  std::ofstream spool(result.spool_, std::ios::binary);
  if (!spool) throw std::runtime_error("cannot write " + result.spool_.string());
  std::optional<CanonFormatError> unreadable;
  ChildResult child;
  try {
    child = runChild(command, [&](std::string_view text) {
      CanonLine line;
      try {
        line = parseCanonLine(text);
      } catch (const CanonFormatError& e) {
        // Returning false makes runChild report Stopped, the same as a handler that has had
        // enough; `unreadable` tells the two apart afterwards.
        unreadable = e;
        return false;
      }
      // Spooled and counted before the handler sees it, so the command on which the handler stops
      // is part of a later replay.
      spool << text << '\n';
      ++result.commands_;
      return !onCommand || onCommand(line);
    });
  } catch (const ChildStartError& e) {
    throw InterpreterFailure(std::string("the interpreter could not be started: ") + e.what());
  }
  // A failed write leaves the stream in its failed state, so this one test covers every line
  // spooled above.
  spool.close();
  if (!spool) throw std::runtime_error("cannot write " + result.spool_.string());
  result.seconds_ = child.seconds;

  const std::string what = settings.executable.string();
  switch (child.end) {
    case ChildResult::End::Stopped:
      if (unreadable) throw InterpreterFailure(unreadable->what());
      result.complete_ = false;
      return result;
    case ChildResult::End::TimedOut:
      throw InterpreterFailure("the interpreter " + what + " did not finish within " +
                               std::to_string(settings.timeLimit.count() / 1000.0) +
                               " s and was stopped");
    case ChildResult::End::LineTooLong:
      throw InterpreterFailure("the interpreter " + what + " printed a line longer than " +
                               std::to_string(command.maxLineBytes) + " bytes and was stopped");
    case ChildResult::End::Signalled: {
      // Gives the name without its prefix, "SEGV" for 11, or null for a number it does not know.
      const char* name = sigabbrev_np(child.signal);
      throw InterpreterFailure("the interpreter " + what + " died of signal " +
                               std::to_string(child.signal) +
                               (name ? std::string(" (SIG") + name + ")" : std::string()) +
                               lastLines(child.standardError));
    }
    case ChildResult::End::Exited:
      break;
  }
  // Status 1 is taken as the interpreter's verdict on the program, any other non-zero status as a
  // failure of the interpreter itself.
  if (child.exitCode == 1) throw rejection(program, copy, child.standardError);
  if (child.exitCode != 0)
    throw InterpreterFailure("the interpreter " + what + " ended with status " +
                             std::to_string(child.exitCode) + lastLines(child.standardError));
  return result;
}

void Interpretation::replay(const CommandHandler& onCommand) const {
  std::ifstream in(spool_, std::ios::binary);
  if (!in)
    throw InterpreterFailure("cannot read the interpreter's output again from " + spool_.string());
  std::string text;
  while (std::getline(in, text)) {
    try {
      // Unlike in run(), the handler must not be empty here. Returning false ends the replay early
      // without an error.
      if (!onCommand(parseCanonLine(text))) return;
    } catch (const CanonFormatError& e) {
      throw InterpreterFailure(e.what());
    }
  }
  if (in.bad())
    throw InterpreterFailure("cannot read the interpreter's output again from " + spool_.string());
}

}  // namespace gcode
