#pragma once

// Half-sections for pictures: a part cut by a plane normal to an axis, the half on one side taken
// away, so its bores, grooves and profile show. Display only: the part itself is left as it is.
// Conventions as in types.h.

#include <TopoDS_Shape.hxx>

#include "embedded_cad/kernel/colors.h"

namespace embedded_cad::kernel {

// What the cut faces are drawn in, in the picture and in the viewer: a warm colour no part colour
// of the pictures (greys, the index colours of tools) is easily taken for.
inline constexpr Rgb kSectionColor{236, 142, 48};

// The plane {p : p[axis] = offset}; the half where (p[axis] − offset) has the sign `removedSide`
// is taken away.
struct SectionPlane {
  int axis = 2;         // 0 x, 1 y, 2 z
  double offset = 0;    // drawing units
  int removedSide = 1;  // +1 or −1
};

struct HalfSection {
  TopoDS_Shape solid;       // the half kept, a valid solid (or compound of solids)
  TopoDS_Shape cutFaces;    // a compound of its faces that lie in the plane
  TopoDS_Shape otherFaces;  // a compound of the rest of its faces
};

// The half of `shape` (a solid or a compound of solids) on the kept side of `plane`, by an exact
// Boolean with a box beyond the shape's box on the removed side. Where `shape` is a solid of
// revolution about the X axis (revolvedAboutX) and that Boolean fails, the shape is first turned
// about the axis (the same solid, its seams moved out of the plane) and cut again. Raises
// KernelError("Invalid input") for an axis outside 0..2 or a side other than ±1, and
// KernelError("Modeling operation failed: section: ...") when the Boolean fails, gives an invalid
// shape, or leaves nothing (the plane misses the part or the whole part is on the removed side).
HalfSection halfSection(const TopoDS_Shape& shape, const SectionPlane& plane);

// Whether `shape` has faces and every one of them is a surface of revolution about the X axis: a
// plane normal to it, a cylinder, cone, sphere or torus on it, or a surface revolved about it; as a
// turned part is.
bool revolvedAboutX(const TopoDS_Shape& shape);

}  // namespace embedded_cad::kernel
