#pragma once

// An adaptive-clearing program as a CAM system posts one: a 6 mm flat end mill clears a rectangular
// pocket level by level in passes side by side, each pass a row of small circular loops of short G1
// segments that advance along the pass. After each loop the tool lifts a little, rapids to the next
// loop's start inside the loop it just cut and feeds back down; between passes it retracts to the
// clearance plane, rapids to the next pass's start and plunges. Lengths in mm, Z0 the stock top.

#include <array>
#include <string>
#include <vector>

namespace bench {

struct AdaptiveSettings {
  // The program stops after this many G0/G1 moves, the closing retract included (mid-pass if need
  // be); a count past the end of the clearing gives the whole program.
  int moves = 13000;
  std::array<double, 6> stock{0, 0, -20, 120, 100, 0};  // x0, y0, z0, x1, y1, z1
  std::array<double, 4> pocket{10, 10, 110, 90};        // x0, y0, x1, y1, inside the stock
  std::vector<double> depths{-3, -6};                   // tip Z of the levels, top down
  double toolDiameter = 6;
  double loopRadius = 2;     // of the circle the tool centre runs round
  int segmentsPerLoop = 24;  // G1 segments a loop
  double step = 0.5;         // how far the next loop's centre lies along the pass
  double passSpacing = 7;    // the most between two passes' centre lines
  double microLift = 0.5;    // the lift above the floor between loops
  double clearance = 5;      // Z of the retract plane between passes
  double feedPlane = 1;      // Z the rapid down stops at before a plunge
  double feed = 1500, plungeFeed = 500, spindle = 12000;  // mm/min, rpm
  bool lineNumbers = true;                                // N words, as many posts write them
};

struct AdaptiveProgram {
  std::string text;            // the program, ending in M30
  int moves = 0;               // G0 and G1 moves
  int rapids = 0;              // G0 moves
  int cuts = 0;                // G1 moves in the XY plane
  int plunges = 0;             // G1 moves straight down
  std::vector<int> moveLines;  // the program line (from 1) of each move, in order
};

// The adaptive clearing of `settings.pocket`. Raises std::invalid_argument when the pocket is too
// small for one loop or the settings are not positive where they must be.
AdaptiveProgram adaptiveClearing(const AdaptiveSettings& settings);

// The plain reference: as many moves, nearly all G1 segments of the loops' segment length, in
// straight rows along X 4 mm apart joined at alternate ends (a zigzag that stays down), one level
// after the other (the settings' depths, then on 3 mm at a time while the moves last), each level
// entered by a retract, a rapid and a plunge. No loops and no lifts: a cut overlaps only the cuts
// beside it.
AdaptiveProgram straightZigzag(const AdaptiveSettings& settings);

// The tool table line of the settings' tool as T1.
std::string adaptiveToolTable(const AdaptiveSettings& settings);

}  // namespace bench
