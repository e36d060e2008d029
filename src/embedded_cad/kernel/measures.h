#pragma once

// Measures of shapes: volume, area, length, bounding box, validity and face count. None of these
// raise for an empty or null shape. Conventions as in types.h.

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// Sum of the volumes of the solids in `shape`; 0 when it holds none.
double volume(const TopoDS_Shape& shape);

// Sum of the areas of the faces in `shape`.
double area(const TopoDS_Shape& shape);

// Sum of the lengths of the edges in `shape` (a curve's wire: the curve's length).
double length(const TopoDS_Shape& shape);

// The tight axis-aligned box of the shape (types.h).
BoundingBox boundingBox(const TopoDS_Shape& shape);

// True when Open CASCADE's checker finds the shape valid; a null shape is not valid.
bool isValid(const TopoDS_Shape& shape);

// Number of distinct faces in `shape`.
int faceCount(const TopoDS_Shape& shape);

}  // namespace embedded_cad::kernel
