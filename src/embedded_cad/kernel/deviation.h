#pragma once

// Where one solid departs from another: the separate pieces of a Boolean difference, each with its
// box and how far it reaches from a reference surface. Conventions as in types.h.

#include <vector>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// How densely a piece's depth is sampled. Each face of a piece is sampled on a grid of its
// parameters with at most `gridPoints` points a side, more where the face is large, and each edge
// every `spacing` mm (at most `gridPoints` points), besides every vertex.
struct DepthSampling {
  double spacing = 0.25;  // mm between neighbouring samples, where the grid allows it
  int gridPoints = 24;
};

// One separate solid of a difference.
struct DeviationPiece {
  TopoDS_Shape solid;
  double volume = 0;
  BoundingBox box;
  // The greatest distance of a sample of the piece (DepthSampling) from the reference surface.
  double depth = 0;
  // The true greatest distance is at most depth + depthBound: half the widest step between
  // neighbouring samples (distance to a surface changes no faster than the point moves).
  double depthBound = 0;
};

// The separate solids of design − part (gouges) and part − design (excesses) with a volume above
// 1e-9, each kind largest first, each measured against the design's surface. Both differences come
// from one intersection of the two shapes where Open CASCADE makes it without a warning and both
// results are valid, else from solidBoolean (booleans.h) with its rescues. Raises "Modeling
// operation failed: ..." when a Boolean or a distance fails.
struct Deviation {
  std::vector<DeviationPiece> gouges;
  std::vector<DeviationPiece> excesses;
};
Deviation deviationPieces(const TopoDS_Shape& design, const TopoDS_Shape& part, const DepthSampling& sampling = {});

// Whether `a` and `b` share a volume above 1e-9 (more than touching). Raises as deviationPieces.
bool overlapsWithVolume(const TopoDS_Shape& a, const TopoDS_Shape& b);

}  // namespace embedded_cad::kernel
