#pragma once

// Fusing the tiles of a solid back into one seamless shape, for exports and for a common volume that
// spans tiles. Private to the kernel.

#include <TopoDS_Shape.hxx>
#include <vector>

namespace embedded_cad::kernel::detail {

// The shapes (solids, each valid) fused into one shape with no internal faces and with same-domain
// faces merged: one solid for a connected whole, a compound of solids otherwise, an empty compound
// for none. Raises "Modeling operation failed: fusing tiles..." when Open CASCADE fails.
// `merged`, when given, tells whether that came out; when not, the result is the fusion with its
// seams, or the solids as they are.
TopoDS_Shape fuseSeamless(const std::vector<TopoDS_Shape>& solids, bool* merged = nullptr);

}  // namespace embedded_cad::kernel::detail
