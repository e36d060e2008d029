// The words that make a program a lathe program: G7 or G8 however the interpreter would read them,
// and nothing in comments, expressions or names that merely looks like them.

#include "gcode/machine_kind.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(MachineKind, AG7OrG8WordOutsideCommentsSelectsALathesMode) {
  struct Case {
    const char* program;
    bool latheMode;
  };
  const std::vector<Case> cases = {
      {"G18 G8\nG0 X10\n", true},
      {"g21\ng7 g18\n", true},
      {"N10 G 0 8 X1\n", true},   // blanks inside a word are nothing to the interpreter
      {"G08\n", true},
      {"G8.0 G18\n", true},
      {"G1 X1 (G7 in a comment) G8\n", true},  // the word after the comment counts
      {"G18 G21\nG1 X10 Z-2\n", false},        // XZ arcs are a mill's too
      {"G80\nG81 R1 Z-2\nG17.1\n", false},
      {"(msg, G7 and G8 modes)\nG1 X1 ; G8 from here\n", false},
      {"O200 call [1] [2] (G7)\n", false},  // daisy.ngc's chord names
      {"#<g8> = 1\no<g7> call\n", false},
      {"O100 if [#1 gt 8]\n#2 = [#1 ge 7]\nO100 endif\n", false},  // operators, not words
      {"G1 X1 (a comment left open G7\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::istringstream program(c.program);
    EXPECT_EQ(gcode::selectsLatheMode(program), c.latheMode);
  }
}

}  // namespace
