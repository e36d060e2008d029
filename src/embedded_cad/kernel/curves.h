#pragma once

// Curves and wires: checking a curve's data, its Open CASCADE wire, its end points, normal and
// length. Conventions as in types.h.

#include <TopoDS_Wire.hxx>
#include <gp_Dir.hxx>
#include <optional>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// Checks a curve's data. Raises "Invalid input" for a zero-length line, a radius <= 0, an arc whose
// start and end angles coincide (its end points within kTolerance: equal angles, or angles a full
// turn apart), a polyline with fewer than two distinct vertices, or a non-finite number anywhere.
void validateCurve(const Curve& curve);

// The curve's edges as one wire, placement applied, oriented from start to end. Raises as
// validateCurve.
TopoDS_Wire curveWire(const Curve& curve);

// Start and end points, placement applied. For a circle both are the point at angle 0; for a closed
// polyline both are its first vertex. Raises as validateCurve.
gp_Pnt curveStartPoint(const Curve& curve);
gp_Pnt curveEndPoint(const Curve& curve);

// The plane normal of an arc, circle or polyline (local +Z with the placement applied); none for a
// line.
std::optional<gp_Dir> curveNormal(const Curve& curve);

// True for a circle and for a polyline whose last vertex meets its first; lines and arcs are open.
bool curveIsClosed(const Curve& curve);

}  // namespace embedded_cad::kernel
