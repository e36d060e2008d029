#pragma once

// Booleans of solid shapes and their interference. The workpiece's own operations go through
// kernel::Solid (solid.h), which calls these. Conventions as in types.h.

#include <TopoDS_Compound.hxx>
#include <optional>
#include <vector>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// The hot path: Boolean of two solids with history off and inputs untouched, skipped when the
// bounding boxes do not meet (union gives a compound of both, subtraction `a` unchanged,
// intersection empty), and same-domain faces merged afterwards (the unmerged result is kept when
// the merged one is not valid). The result may be empty (volume 0). Raises "Modeling operation
// failed: solid Boolean..." when Open CASCADE fails or its result is not a valid shape.
TopoDS_Shape solidBoolean(const TopoDS_Shape& a, const TopoDS_Shape& b, BooleanOperation operation);

// The shapes as one compound, each as it is (null ones left out): one operand for all of them.
TopoDS_Compound compoundOf(const std::vector<TopoDS_Shape>& shapes);

// The common volume of two solids, or none when they only touch or do not meet. Raises as
// solidBoolean.
std::optional<TopoDS_Shape> interference(const TopoDS_Shape& a, const TopoDS_Shape& b);

}  // namespace embedded_cad::kernel
