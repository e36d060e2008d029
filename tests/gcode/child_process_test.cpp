// runChild: output as a stream of lines, early stop, time limit, exit status, signals, standard
// error, folders and arguments with blanks and shell characters, and that no process is left.

#include "gcode/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "gcode_test_util.h"

namespace {

using gcode::ChildCommand;
using gcode::ChildResult;
using gcode::runChild;
using gcode_test::ScratchDir;
using namespace std::chrono_literals;

// Builds the command the tests start from: the test child with the given arguments and a 20 s
// limit, so that a child runChild fails to stop early ends as TimedOut instead of holding up the
// suite. Tests that need other limits or folders change the returned copy before running it.
ChildCommand child(std::vector<std::string> arguments) {
  ChildCommand command;
  command.executable = GCODE_TEST_CHILD;
  command.arguments = std::move(arguments);
  command.timeLimit = 20s;
  return command;
}

// Collects every line.
struct Lines {
  std::vector<std::string> lines;
  // The returned handler holds a pointer to this object, so the Lines must stay in place until
  // runChild returns. It copies each line and never asks for an early stop.
  gcode::LineHandler handler() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      return true;
    };
  }
};

// The process is gone (and reaped): signalling it fails with ESRCH.
bool gone(const std::string& pidText) {
  // The text must start with a number, as std::stol throws otherwise; the tests pass a line in
  // which the child printed a process id.
  const pid_t pid = static_cast<pid_t>(std::stol(pidText));
  // Signal 0 delivers nothing and only checks that the process exists. A zombie still accepts it,
  // so ESRCH also shows that the process was reaped; any other error, such as EPERM, counts as not
  // gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(ChildProcess, StreamsEveryLineInOrder) {
  long long seen = 0;
  bool inOrder = true;
  const ChildResult result = runChild(child({"lines", "200000"}), [&](std::string_view line) {
    // Once a line is wrong, the && skips the increment: a wrong fifth line leaves seen at 5, so
    // the count check below fails along with inOrder.
    inOrder = inOrder && line == "line " + std::to_string(++seen);
    return true;
  });
  EXPECT_EQ(result.end, ChildResult::End::Exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(seen, 200000);
  EXPECT_EQ(result.lines, 200000);
  EXPECT_TRUE(inOrder);
}

TEST(ChildProcess, HandsOverALastLineWithoutLineFeed) {
  Lines lines;
  runChild(child({"no-newline"}), lines.handler());
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"first", "last"}));
}

TEST(ChildProcess, StopsEarlyWhenTheReaderSaysSo) {
  std::vector<std::string> lines;
  const ChildResult result = runChild(child({"forever"}), [&](std::string_view line) {
    lines.emplace_back(line);
    // The size is taken after the line was added, so the tenth line gives 10 < 10 and stops the
    // run; that line still counts in result.lines.
    return lines.size() < 10;
  });
  EXPECT_EQ(result.end, ChildResult::End::Stopped);
  EXPECT_EQ(result.lines, 10);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(gone(lines.front()));
}

TEST(ChildProcess, KillsAChildPastItsTimeLimit) {
  ChildCommand command = child({"hang"});
  command.timeLimit = 300ms;
  Lines lines;
  const ChildResult result = runChild(command, lines.handler());
  EXPECT_EQ(result.end, ChildResult::End::TimedOut);
  // The lower bound shows that the child was not cut off before its 300 ms had passed.
  EXPECT_GE(result.seconds, 0.3);
  EXPECT_LT(result.seconds, 10);
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_TRUE(gone(lines.lines[0]));
}

TEST(ChildProcess, KillsTheChildWhenTheReaderRaises) {
  std::string pid;
  EXPECT_THROW(runChild(child({"forever"}),
                        [&](std::string_view line) -> bool {
                          // The first line is kept as the process id and the second raises, so the
                          // id is known by the time the exception leaves runChild.
                          if (pid.empty())
                            pid = line;
                          else
                            throw std::runtime_error("reader gave up");
                          return true;
                        }),
               std::runtime_error);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, ReportsExitStatusAndStandardError) {
  Lines lines;
  const ChildResult result = runChild(child({"fail", "3", "something broke"}), lines.handler());
  EXPECT_EQ(result.end, ChildResult::End::Exited);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.standardError, "something broke\n");
  EXPECT_FALSE(result.standardErrorCut);
}

TEST(ChildProcess, ReportsACrashBySignal) {
  Lines lines;
  const ChildResult result = runChild(child({"abort"}), lines.handler());
  EXPECT_EQ(result.end, ChildResult::End::Signalled);
  EXPECT_EQ(result.signal, SIGABRT);
}

TEST(ChildProcess, KeepsTheTailOfALongStandardErrorWithoutBlocking) {
  // Far more than a pipe holds: the reader must drain standard error while it reads the output.
  ChildCommand command = child({"stderr-flood", "1000000"});
  command.stderrKeep = 1000;
  Lines lines;
  const ChildResult result = runChild(command, lines.handler());
  EXPECT_EQ(result.end, ChildResult::End::Exited);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"done"}));
  EXPECT_TRUE(result.standardErrorCut);
  EXPECT_EQ(result.standardError.size(), 1000u);
  // With 1000 bytes kept, offset 996 leaves the last four, which shows that the end of the stream
  // was kept and not its start.
  EXPECT_EQ(result.standardError.substr(996), "END\n");
}

TEST(ChildProcess, StopsAChildWhoseLineHasNoEnd) {
  ChildCommand command = child({"stderr-flood", "10"});
  command.arguments = {"lines", "1"};
  command.maxLineBytes = 3;  // "line 1" is longer
  Lines lines;
  const ChildResult result = runChild(command, lines.handler());
  EXPECT_EQ(result.end, ChildResult::End::LineTooLong);
  // The part of the line read before the limit was passed is not handed to the reader.
  EXPECT_TRUE(lines.lines.empty());
}

TEST(ChildProcess, TakesFoldersAndArgumentsWithBlanksAndShellCharactersAsText) {
  ScratchDir scratch;
  const std::string awkward = "a dir; $(touch pwned) `touch pwned2` 'q' \"dq\" * & |";
  const std::filesystem::path folder = scratch.path() / awkward;
  std::filesystem::create_directories(folder);
  ChildCommand command = child({"echo", awkward, "$HOME", "*"});
  command.workingDirectory = folder;
  command.environment = {{"HOME", "/a home with blanks"}};
  Lines lines;
  const ChildResult result = runChild(command, lines.handler());
  EXPECT_EQ(result.exitCode, 0);
  // The child prints its working directory, its arguments and then HOME. A shell in between would
  // have expanded $HOME and * and run both touch commands in this folder, hence the two checks
  // below.
  EXPECT_EQ(lines.lines, (std::vector<std::string>{folder.string(), awkward, "$HOME", "*",
                                                   "/a home with blanks"}));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
}

TEST(ChildProcess, LeavesNothingRunningThatHeldItsOutput) {
  ChildCommand command = child({"orphan"});
  // Longer than the 10 s bound below, so a run that waited for the grandchild would fail that
  // check, not pass by timing out.
  command.timeLimit = 30s;
  Lines lines;
  const ChildResult result = runChild(command, lines.handler());
  EXPECT_EQ(result.end, ChildResult::End::Exited);
  EXPECT_LT(result.seconds, 10);  // not the grandchild's minute
  ASSERT_EQ(lines.lines.size(), 1u);
  // The grandchild was killed; it is reaped by init, so allow it a moment.
  for (int i = 0; i < 200 && !gone(lines.lines[0]); ++i) ::usleep(10000);
  EXPECT_TRUE(gone(lines.lines[0]));
}

TEST(ChildProcess, RaisesWhenTheChildCannotStart) {
  Lines lines;
  ChildCommand missing = child({});
  missing.executable = "/no/such/program";
  EXPECT_THROW(runChild(missing, lines.handler()), gcode::ChildStartError);
  // Here the program exists and only its folder is missing, which must raise the same error and
  // not come back as an exit code.
  ChildCommand nowhere = child({"lines", "1"});
  nowhere.workingDirectory = "/no/such/folder";
  EXPECT_THROW(runChild(nowhere, lines.handler()), gcode::ChildStartError);
}

}  // namespace
