#include "embedded_cad/kernel/plane_regions.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "embedded_cad/kernel/plane_geometry.h"
#include "embedded_cad/kernel/plane_topology.h"
#include "embedded_cad/kernel/types.h"

// The Booleans cut both operands' boundaries into pieces where they meet, keep the pieces that
// bound the result and chain those back into loops (plane_topology.h); the edge maths is
// plane_geometry.h.

namespace embedded_cad::kernel::detail::plane {
namespace {

// Both regions read, b's vertex ids after a's; false when either is not a region.
bool readOperands(const Region& a, const Region& b, Operand& opA, Operand& opB) {
  return readRegion(a, opA, 0) && readRegion(b, opB, static_cast<int>(opA.curves.size()));
}

enum class Operation { Subtract, Intersect, Unite };

// The result's boundary, chosen from the pieces of a and b overlaid. a - b: a's boundary outside b
// and where b's runs the other way (b's material is outside a there), and b's boundary inside a,
// turned round. a ∩ b: a's boundary inside b and where b's runs the same way (the twin of b's
// left out, so it counts once), and b's boundary inside a. a ∪ b: a's boundary outside b and where
// b's runs the same way, and b's boundary outside a (where it runs along a's, a's counts or both go).
std::optional<Region> combine(const Operand& a, const Operand& b, Operation operation) {
  Overlay overlaid = overlay(a, b);
  if (operation == Operation::Unite) {
    std::vector<Piece> kept = std::move(overlaid.wholeA);
    for (const Piece& p : overlaid.piecesA)
      if (p.side == Side::Outside || p.side == Side::SameSense) kept.push_back(p);
    for (const Piece& q : overlaid.piecesB)
      if (q.side == Side::Outside) kept.push_back(q);
    return assemble(kept, overlaid.vertexCount);
  }
  const bool subtracting = operation == Operation::Subtract;
  const Side offB = subtracting ? Side::Outside : Side::Inside;
  const Side alongB = subtracting ? Side::OppositeSense : Side::SameSense;
  std::vector<Piece> kept;
  if (subtracting) kept = std::move(overlaid.wholeA);  // a's edges away from b, outside it
  for (const Piece& p : overlaid.piecesA) {
    if (p.side == offB || p.side == alongB) kept.push_back(p);
  }
  for (const Piece& q : overlaid.piecesB) {
    if (q.side != Side::Inside) continue;
    kept.push_back(q);
    if (subtracting) kept.back().reverse();
  }
  return assemble(kept, overlaid.vertexCount);
}

}  // namespace

double area(const Region& region) {
  double doubled = 0.0;
  for (const Loop& loop : region.loops) {
    for (const Edge& edge : loop) doubled += doubledArea(curveOf(edge));
  }
  return doubled / 2;
}

Box bounds(const Region& region) {
  Box box;
  for (const Loop& loop : region.loops) {
    for (const Edge& edge : loop) include(box, boxOf(curveOf(edge)));
  }
  return box;
}

Region rectangle(const Box& box) {
  if (box.empty) return {};
  const Point corners[4] = {
      {box.xMin, box.yMin}, {box.xMax, box.yMin}, {box.xMax, box.yMax}, {box.xMin, box.yMax}};
  Loop loop(4);
  for (std::size_t i = 0; i < 4; ++i) {
    loop[i].start = corners[i];
    loop[i].end = corners[(i + 1) % 4];
  }
  return {{std::move(loop)}};
}

std::optional<Region> subtract(const Region& a, const Region& b) {
  Operand opA, opB;
  if (!readOperands(a, b, opA, opB)) return std::nullopt;
  if (opA.curves.empty()) return Region{};
  if (!overlap(opA.box, opB.box, kTolerance)) return a;
  return combine(opA, opB, Operation::Subtract);
}

std::optional<Region> intersect(const Region& a, const Region& b) {
  Operand opA, opB;
  if (!readOperands(a, b, opA, opB)) return std::nullopt;
  // Also the case of an empty operand, whose box is empty.
  if (!overlap(opA.box, opB.box, kTolerance)) return Region{};
  return combine(opA, opB, Operation::Intersect);
}

std::optional<Region> unite(const Region& a, const Region& b) {
  Operand opA, opB;
  if (!readOperands(a, b, opA, opB)) return std::nullopt;
  if (opA.curves.empty()) return b;
  if (opB.curves.empty()) return a;
  if (!overlap(opA.box, opB.box, kTolerance)) {
    Region both = a;
    both.loops.insert(both.loops.end(), b.loops.begin(), b.loops.end());
    return both;
  }
  return combine(opA, opB, Operation::Unite);
}

std::vector<Region> faces(const Region& region) {
  std::vector<double> areas;
  std::vector<Boundary> loops;
  for (const Loop& loop : region.loops) {
    Boundary boundary;
    double doubled = 0.0;
    for (const Edge& edge : loop) {
      boundary.curves.push_back(curveOf(edge));
      boundary.boxes.push_back(boxOf(boundary.curves.back()));
      doubled += doubledArea(boundary.curves.back());
    }
    areas.push_back(doubled / 2);
    loops.push_back(std::move(boundary));
  }
  std::vector<Region> result;
  std::vector<std::size_t> faceOfLoop(region.loops.size(), 0);
  for (std::size_t i = 0; i < region.loops.size(); ++i) {
    if (areas[i] > 0.0) {
      faceOfLoop[i] = result.size();
      result.push_back({{region.loops[i]}});
    }
  }
  for (std::size_t i = 0; i < region.loops.size(); ++i) {
    const std::vector<Curve>& curves = loops[i].curves;
    if (areas[i] > 0.0 || curves.empty()) continue;
    // A point of the hole's boundary away from its vertices, which may touch the outer loop, and
    // off the middle of its longest edge, where a symmetric one may touch it too.
    const Curve& longest =
        *std::max_element(curves.begin(), curves.end(),
                          [](const Curve& x, const Curve& y) { return length(x) < length(y); });
    const Point probe = longest.at(longest.end() * 0.382);
    std::size_t best = region.loops.size();
    for (std::size_t j = 0; j < region.loops.size(); ++j) {
      if (areas[j] <= 0.0 || (best < region.loops.size() && areas[j] >= areas[best])) continue;
      if (inside(loops[j], probe)) best = j;
    }
    if (best < region.loops.size()) result[faceOfLoop[best]].loops.push_back(region.loops[i]);
  }
  return result;
}

}  // namespace embedded_cad::kernel::detail::plane
