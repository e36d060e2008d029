#pragma once

// The topology of the plane Booleans (plane_regions.h): operands read into edges with vertex ids,
// the two operands' edges split into pieces at every vertex on them, each piece placed against the
// other operand, and chosen pieces chained back into tidy loops.
//
// The pieces' ends are vertices shared by identity once points within kTolerance are snapped
// together. A piece of one operand running along a piece of the other between the same two
// vertices is on the other's boundary; any other piece is inside or outside it by its middle.
// Tolerance enters in three places only: points within kTolerance are one vertex, a point within
// kTolerance of an edge lies on it (so a near-tangency is one touching point and a near-overlap
// one edge), and a loop thinner than kTolerance is dropped.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/plane_geometry.h"
#include "embedded_cad/kernel/plane_regions.h"

namespace embedded_cad::kernel::detail::plane {

// An operand: its edges (without zero-length ones) and their boxes, for edge i the vertex ids of
// its start and end, and its box.
struct Operand : Boundary {
  std::vector<int> from, to;
  Box box;
};

// Reads and checks a region, numbering its vertices from `firstId`; false when it is not a region
// as plane_regions.h describes one.
bool readRegion(const Region& region, Operand& out, int firstId);

// Where a piece of one operand lies against the other: off its boundary inside or outside it, or
// along its boundary running the same way (both materials on one side) or the opposite way.
enum class Side { Outside, Inside, SameSense, OppositeSense };

// A piece of an operand's edge between two vertices; its curve's ends are the vertices' positions.
struct Piece {
  Curve curve;
  int from = 0, to = 0;
  Point mid;
  std::size_t source = 0;  // the operand's edge it is a piece of
  Side side = Side::Outside;

  void reverse() {
    std::swap(from, to);
    curve.reverse();
  }
};

// Both operands cut into pieces at every vertex either makes on the other, each piece with its
// side of the other operand. a's edges away from b's box stay whole, outside b, in `wholeA`.
struct Overlay {
  std::vector<Piece> wholeA, piecesA, piecesB;
  std::size_t vertexCount = 0;
};
// `a` and `b` as readRegion made them, b's vertex ids following a's.
Overlay overlay(const Operand& a, const Operand& b);

// The pieces chained into loops (at each vertex the sharpest turn to the right, so material stays
// tight on the left) and tidied: neighbours on one line or one circle in one sense merged, spikes
// and loops thinner than kTolerance dropped, vertices put back on their arcs. None when a vertex
// has not as many pieces leaving as arriving or an arc's ends no longer say its sweep.
std::optional<Region> assemble(const std::vector<Piece>& pieces, std::size_t vertexCount);

}  // namespace embedded_cad::kernel::detail::plane
