#pragma once

// Independent estimates of what a program removes, from the interpreter's moves alone: a height
// map of the stock top under a flat tool for milling. The tests compare `zelmo gcode`'s removed
// volume with it within kHeightMapTolerance.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "gcode/interpreter.h"
#include "gcode/machine_state.h"
#include "gcode/move_planning.h"

namespace gcode_test {

// How far the height map's volume may lie from the true one, relative, at cells of 0.05 mm: a
// cell counts whole by its centre, so it errs only where the outline of a cut crosses it.
inline constexpr double kHeightMapTolerance = 0.01;

// Every move the interpreter makes of a program, in order.
inline std::vector<gcode::Move> interpretedMoves(const std::filesystem::path& program,
                                                 const gcode::ToolTable& tools) {
  const gcode::Interpretation run = gcode::Interpretation::run(program, tools, {});
  gcode::MachineTracker tracker(tools);
  std::vector<gcode::Move> moves;
  run.replay([&](const gcode::CanonLine& line) {
    const auto event = tracker.apply(line);
    if (const auto* move = event ? std::get_if<gcode::Move>(&*event) : nullptr)
      moves.push_back(*move);
    return true;
  });
  return moves;
}

// The feed moves of a program as straight pieces (arcs in chords of 1 um), in mm.
inline std::vector<std::pair<gcode::Vec3, gcode::Vec3>> feedPieces(
    const std::filesystem::path& program, const gcode::ToolTable& tools) {
  std::vector<std::pair<gcode::Vec3, gcode::Vec3>> pieces;
  for (const gcode::Move& move : interpretedMoves(program, tools)) {
    if (move.kind == gcode::MoveKind::Rapid) continue;
    gcode::Vec3 from = move.from;
    if (move.kind == gcode::MoveKind::Arc) {
      for (const gcode::Vec3& to : gcode::arcChords(move.from, move.to, move.arc, 1e-3)) {
        pieces.emplace_back(from, to);
        from = to;
      }
    } else {
      pieces.emplace_back(from, move.to);
    }
  }
  return pieces;
}

inline double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The material a flat tool of `radius` removes from a box whose top is `box[5]`: every point of the
// box above the lowest tip over it, on a grid of `cell` mm. A piece that changes Z is taken in
// steps of 0.005 mm of fall, each at its lower end.
inline double heightMapRemoved(const std::vector<std::pair<gcode::Vec3, gcode::Vec3>>& pieces,
                               double radius, const std::array<double, 6>& box, double cell) {
  using gcode::Vec3;
  const int nx = static_cast<int>(std::ceil((box[3] - box[0]) / cell));
  const int ny = static_cast<int>(std::ceil((box[4] - box[1]) / cell));
  std::vector<double> height(static_cast<std::size_t>(nx) * ny, box[5]);
  auto stamp = [&](const Vec3& a, const Vec3& b, double z) {
    const int i0 = std::max(0, static_cast<int>((std::min(a.x, b.x) - radius - box[0]) / cell));
    const int i1 =
        std::min(nx - 1, static_cast<int>((std::max(a.x, b.x) + radius - box[0]) / cell) + 1);
    const int j0 = std::max(0, static_cast<int>((std::min(a.y, b.y) - radius - box[1]) / cell));
    const int j1 =
        std::min(ny - 1, static_cast<int>((std::max(a.y, b.y) + radius - box[1]) / cell) + 1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const double x = box[0] + (i + 0.5) * cell, y = box[1] + (j + 0.5) * cell;
        if (segmentDistance(x, y, a.x, a.y, b.x, b.y) <= radius) {
          double& h = height[static_cast<std::size_t>(j) * nx + i];
          h = std::min(h, z);
        }
      }
  };
  for (const auto& [a, b] : pieces) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(b.z - a.z) / 0.005)));
    for (int k = 0; k < steps; ++k) {
      const Vec3 p = a + (static_cast<double>(k) / steps) * (b - a);
      const Vec3 q = a + (static_cast<double>(k + 1) / steps) * (b - a);
      stamp(p, q, std::min(p.z, q.z));
    }
  }
  double removed = 0;
  for (double h : height) removed += (box[5] - std::max(h, box[2])) * cell * cell;
  return removed;
}

}  // namespace gcode_test
