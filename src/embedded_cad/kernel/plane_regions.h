#pragma once

// Exact regions of the plane bounded by straight segments and circular arcs, and the Boolean a slab
// tile needs: one region minus another. Private to the kernel, plain C++ (no Open CASCADE), so a
// cut of a prism through a slab costs microseconds instead of a solid Boolean.
//
// Points closer than kTolerance (types.h) are one point; edges that run within kTolerance of each
// other over a stretch are one edge there. Every function is pure and thread-safe.

#include <optional>
#include <vector>

namespace embedded_cad::kernel::detail::plane {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// A directed edge from `start` to `end`: a straight segment, or when `arc` is set the arc of the
// circle about `centre` with `radius` that runs from start to end counterclockwise (or clockwise when
// `counterClockwise` is false). An arc is less than a full turn; a full circle is two arcs.
struct Edge {
  Point start;
  Point end;
  bool arc = false;
  Point centre;
  double radius = 0.0;
  bool counterClockwise = true;
};

// A closed loop: each edge ends where the next one starts, the last where the first starts.
using Loop = std::vector<Edge>;

// A region: loops that neither cross nor overlap one another, with the material on the left of
// every edge (outer boundaries counterclockwise, holes clockwise). No loops: the empty region.
struct Region {
  std::vector<Loop> loops;
};

struct Box {
  bool empty = true;
  double xMin = 0.0, yMin = 0.0, xMax = 0.0, yMax = 0.0;
};

// The exact area (segments and circular segments), and the tight box (arcs reach their quadrant
// points).
double area(const Region& region);
Box bounds(const Region& region);

// `a` minus `b`, with its loops as few edges as the shape allows: consecutive edges on one line, or
// on one circle in one sense, are one edge; nothing thinner than kTolerance is left. None when either
// is not a region as described above or the difference cannot be worked out (the caller then cuts
// another way).
std::optional<Region> subtract(const Region& a, const Region& b);

// The common part of `a` and `b`, tidied as `subtract` tidies (regions that only touch have none:
// the empty region). None as for `subtract`. With `rectangle`, a region cut to a box.
std::optional<Region> intersect(const Region& a, const Region& b);

// `a` and `b` together, tidied as `subtract` tidies. None as for `subtract`.
std::optional<Region> unite(const Region& a, const Region& b);

// The box as one counterclockwise rectangle from (xMin, yMin); the empty region for an empty box.
Region rectangle(const Box& box);

// The connected faces of `region`: each an outer loop with the holes inside it (and not inside a
// hole of it), in the order of their outer loops.
std::vector<Region> faces(const Region& region);

}  // namespace embedded_cad::kernel::detail::plane
