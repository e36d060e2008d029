#pragma once

// The milling jobs the benchmarks run, as tool-centre moves of a 6 mm flat end mill at one tip
// height each, and as the call scripts the zelmo command runs.

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace bench {

struct Move {
  double x0, y0, x1, y1;  // tool centre from (x0, y0) to (x1, y1)
  double z;               // tip height
};

struct Job {
  std::string name;
  std::array<double, 6> stock;  // x0, y0, z0, x1, y1, z1; the top is z1 = 0
  std::vector<Move> moves;
  double removed = -1.0;  // the volume the job removes, worked out by hand; negative when not known
};

inline constexpr double kToolRadius = 3.0;
inline constexpr double kToolLength = 20.0;

// The published job: a 200 x 100 x 20 block (top z = 0), one depth (tip z = -5), a zigzag of 22
// rows along X at y = 8, 12, ..., 92, each of 178 one-millimetre segments with the tool centre from
// x = 11 to x = 189, the rows joined alternately at x = 189 and x = 11 by four one-millimetre
// segments along Y: 22 * 178 + 21 * 4 = 4,000 segments, starting at (11, 8) and ending at (11, 92).
//
// Removed volume: every point within 3 of the rectangle R = [11, 189] x [8, 92] is cleared (rows
// are 4 apart, so every point between two rows is within 2 of one), except where a row end has no
// link: there, between two rows, only the two end discs cover the 3 x 4 strip beside R. Each of the
// 21 such gaps keeps 12 - (9 pi / 2 - L / 2) uncut, with L = 18 acos(2/3) - 4 sqrt 5 the lens of
// two radius-3 discs 4 apart. Removed = 5 * (178 * 84 + 2 * 3 * (178 + 84) + 9 pi - 21 * gap).
inline Job publishedJob() {
  Job job{"published 4000-segment pocket", {0, 0, -20, 200, 100, 0}, {}, 0.0};
  const double z = -5.0;
  for (int row = 0; row < 22; ++row) {
    const double y = 8.0 + 4.0 * row;
    const bool forward = row % 2 == 0;
    for (int i = 0; i < 178; ++i) {
      const double a = forward ? 11.0 + i : 189.0 - i;
      const double b = forward ? a + 1.0 : a - 1.0;
      job.moves.push_back({a, y, b, y, z});
    }
    if (row == 21) break;
    const double x = forward ? 189.0 : 11.0;
    for (int i = 0; i < 4; ++i) job.moves.push_back({x, y + i, x, y + i + 1.0, z});
  }
  const double lens = 18.0 * std::acos(2.0 / 3.0) - 4.0 * std::sqrt(5.0);
  const double gap = 12.0 - (9.0 * std::numbers::pi / 2.0 - lens / 2.0);
  job.removed =
      5.0 * (178.0 * 84.0 + 2.0 * 3.0 * (178.0 + 84.0) + 9.0 * std::numbers::pi - 21.0 * gap);
  return job;
}

// A pocket like examples/pocket.zelmo's, grown to `count` moves: in a 200 x 100 x 20 block the tool
// centre clears (20, 20)-(180, 80) in layers 0.5 mm apart from a tip at z = -0.5 down. Each layer
// goes round the outline, then zigzags along X in rows 4 mm apart, every move in pieces of at most
// 10 mm as a CAM program sends them: 299 moves a layer. The job stops after `count` moves,
// mid-layer if need be.
inline Job zigzagPocket(int count) {
  Job job{"zigzag pocket, " + std::to_string(count) + " moves", {0, 0, -20, 200, 100, 0}, {}, -1.0};
  const double x0 = 20.0, y0 = 20.0, x1 = 180.0, y1 = 80.0, piece = 10.0;
  auto line = [&](double ax, double ay, double bx, double by, double z) {
    const double length = std::hypot(bx - ax, by - ay);
    const int pieces = static_cast<int>(std::ceil(length / piece - 1e-9));
    for (int i = 0; i < pieces && static_cast<int>(job.moves.size()) < count; ++i) {
      const double s = static_cast<double>(i) / pieces, t = static_cast<double>(i + 1) / pieces;
      job.moves.push_back(
          {ax + s * (bx - ax), ay + s * (by - ay), ax + t * (bx - ax), ay + t * (by - ay), z});
    }
  };
  for (int layer = 0; static_cast<int>(job.moves.size()) < count; ++layer) {
    const double z = -0.5 * (layer + 1);
    line(x0, y0, x1, y0, z);
    line(x1, y0, x1, y1, z);
    line(x1, y1, x0, y1, z);
    line(x0, y1, x0, y0, z);
    for (double y = y0; y < y1 - 1e-9; y += 4.0) {
      const bool forward = static_cast<int>(std::lround((y - y0) / 4.0)) % 2 == 0;
      const double from = forward ? x0 : x1, to = forward ? x1 : x0;
      line(from, y, to, y, z);
      line(to, y, to, std::min(y + 4.0, y1), z);
    }
  }
  return job;
}

// The five corner points ToolExtrudeLine takes for a move: the flank on the right of the move, the
// half circle round its end, the flank on the left, the half circle round its start.
inline std::array<std::array<double, 2>, 5> slotCorners(const Move& m) {
  const double length = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
  const double nx = -(m.y1 - m.y0) / length * kToolRadius,
               ny = (m.x1 - m.x0) / length * kToolRadius;
  return {{{m.x0 - nx, m.y0 - ny},
           {m.x1 - nx, m.y1 - ny},
           {m.x1 + nx, m.y1 + ny},
           {m.x0 + nx, m.y0 + ny},
           {m.x0 - nx, m.y0 - ny}}};
}

// The job as a call script: the stock, the tool, then per move ToolExtrudeLine and MoveTool.
inline std::string script(const Job& job) {
  std::string text = "StartAcad\nName = \"bench\"\n";
  char line[512];
  const auto& s = job.stock;
  std::snprintf(line, sizeof line, "@stock box %.17g, %.17g, %.17g, %.17g, %.17g, %.17g\n", s[0],
                s[1], s[2], s[3], s[4], s[5]);
  text += line;
  const Move& first = job.moves.front();
  std::snprintf(line, sizeof line, "MakeToolMill [%.17g, %.17g, %.17g], %.17g, %.17g, 0.0\n",
                first.x0, first.y0, first.z, 2.0 * kToolRadius, kToolLength);
  text += line;
  for (const Move& m : job.moves) {
    const auto c = slotCorners(m);
    std::snprintf(line, sizeof line,
                  "ToolExtrudeLine [%.17g, %.17g, 0.0], [%.17g, %.17g, 0.0], [%.17g, %.17g, 0.0], "
                  "[%.17g, %.17g, 0.0], [%.17g, %.17g, 0.0], %.17g\n",
                  c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], c[4][0],
                  c[4][1], m.z);
    text += line;
    std::snprintf(line, sizeof line, "MoveTool %.17g, %.17g, %.17g\n", m.x1, m.y1, m.z);
    text += line;
  }
  return text;
}

}  // namespace bench
