// The cycle clock on its own, for what a program through the interpreter shows less plainly: the
// paces that have no feed rate of their own (a rotary axis alone, threading at its pitch), moves
// with no pace, and the time as the command writes it. Programs timed by hand end to end are in
// gcode_cases_test.cpp.

#include "gcode/cycle_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gcode;

CanonLine canon(int line, const std::string& command) {
  return parseCanonLine("    1 N" + std::to_string(line) + "     " + command);
}

Move straight(MoveKind kind, int line, Vec3 from, Vec3 to, double aFrom = 0, double aTo = 0) {
  Move m;
  m.kind = kind;
  m.line = line;
  m.from = from;
  m.to = to;
  m.aFrom = aFrom;
  m.aTo = aTo;
  return m;
}

TEST(CycleClock, TimesEachPaceAndCountsMovesWithoutOne) {
  CycleClock clock(10000);
  const auto pace = [&](int line, const std::string& command, int tool) {
    clock.pace(canon(line, command), LengthUnits::Millimetres, tool);
  };
  // No feed rate yet: the feed takes no time and is counted.
  EXPECT_EQ(clock.move(straight(MoveKind::Feed, 2, {0, 0, 0}, {10, 0, 0}), 1), 0);
  // A quarter turn of A alone at 360 degrees a minute, and back as a rapid at 10000 a minute.
  pace(3, "SET_FEED_RATE(360.0000)", 1);
  EXPECT_NEAR(clock.move(straight(MoveKind::Feed, 3, {}, {}, 0, 90), 1), 15, 1e-12);
  EXPECT_NEAR(clock.move(straight(MoveKind::Rapid, 4, {}, {}, 90, 0), 1), 90 * 60 / 10000.0, 1e-12);
  // A dwell counts for the tool in the spindle.
  pace(5, "DWELL(2.5000)", 2);
  // Threading 1.5 mm a turn at 800 rpm, whatever the feed rate: 20 mm in 1 s.
  pace(6, "SET_SPINDLE_SPEED(0, 800.0000)", 2);
  pace(6, "START_SPEED_FEED_SYNC(1.500000,0)", 2);
  EXPECT_NEAR(clock.move(straight(MoveKind::Feed, 6, {10, 0, 30}, {10, 0, 10}), 2), 1, 1e-12);
  pace(7, "STOP_SPEED_FEED_SYNCH()", 2);
  // Feed a turn with the spindle's speed 0: no pace.
  pace(8, "SET_SPINDLE_SPEED(0, 0.0000)", 2);
  pace(8, "SET_FEED_MODE(0, 1)", 2);
  EXPECT_EQ(clock.move(straight(MoveKind::Feed, 9, {10, 0, 10}, {10, 0, 0}), 2), 0);

  EXPECT_EQ(clock.untimedMoves(), 2);
  EXPECT_EQ(clock.firstUntimedLine(), 2);
  ASSERT_EQ(clock.byTool().size(), 2u);
  EXPECT_EQ(clock.byTool()[0].tool, 1);
  EXPECT_NEAR(clock.byTool()[0].time.total(), 15 + 0.54, 1e-12);
  EXPECT_EQ(clock.byTool()[1].tool, 2);
  EXPECT_NEAR(clock.byTool()[1].time.dwell, 2.5, 1e-12);
  EXPECT_NEAR(clock.byTool()[1].time.feed, 1, 1e-12);
  EXPECT_NEAR(clock.elapsed(), 15 + 0.54 + 2.5 + 1, 1e-12);
  EXPECT_THROW(CycleClock(0), std::invalid_argument);
}

TEST(CycleClock, WritesTheTimeInSecondsMinutesAndHours) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0.00 s"},         {45.25, "45.25 s"},       {192, "3 min 12.0 s"},
      {119.97, "2 min 00.0 s"}, {7384.5, "2 h 03 min 04.5 s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(cycleTimeText(seconds), text) << seconds;
}

}  // namespace
