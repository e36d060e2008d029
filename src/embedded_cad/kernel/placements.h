#pragma once

// Placements: rigid motions, applied in O(1) as locations (the geometry is not copied).
// Conventions as in types.h.

#include <gp_Vec.hxx>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// A translation by `offset` (Move(from, to) is translation(to − from)).
gp_Trsf translation(const gp_Vec& offset);

// A rotation by `angle` about the axis from p1 to p2 (right-hand rule about p2 − p1). Raises
// "Invalid input" when p1 and p2 coincide within kTolerance or p2 − p1 is not finite.
gp_Trsf rotation(const gp_Pnt& p1, const gp_Pnt& p2, double angle);

// The shape, curve or region moved by `motion` on top of what it already has. A shape keeps one
// location whatever the number of motions. Raises "Invalid input" when the composed placement is
// not finite (moved past the range of doubles).
TopoDS_Shape transformed(const TopoDS_Shape& shape, const gp_Trsf& motion);
Curve transformed(const Curve& curve, const gp_Trsf& motion);
Region transformed(const Region& region, const gp_Trsf& motion);

}  // namespace embedded_cad::kernel
