#include "embedded_cad/kernel/placements.h"

#include "embedded_cad/kernel/flat_regions.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace detail {

// Refusing an overflowed placement keeps infinite and NaN coordinates out of every later measurement.
void requireFinite(const gp_Trsf& placement) {
  bool ok = finite(gp_Pnt(placement.TranslationPart()));
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= 3; ++column) ok = ok && std::isfinite(placement.Value(row, column));
  }
  if (!ok) invalidInput();
}

}  // namespace detail

using namespace detail;

gp_Trsf translation(const gp_Vec& offset) {
  if (!std::isfinite(offset.X()) || !std::isfinite(offset.Y()) || !std::isfinite(offset.Z()))
    invalidInput();
  gp_Trsf motion;
  motion.SetTranslation(offset);
  return motion;
}

gp_Trsf rotation(const gp_Pnt& p1, const gp_Pnt& p2, double angle) {
  // p2 − p1 may overflow although both points are finite; its direction would then be NaN.
  const double length = p1.Distance(p2);
  if (!finite(p1) || !finite(p2) || !std::isfinite(angle) || !std::isfinite(length) ||
      length <= kTolerance)
    invalidInput();
  gp_Trsf motion;
  motion.SetRotation(gp_Ax1(p1, gp_Dir(gp_Vec(p1, p2))), angle);
  return motion;
}

TopoDS_Shape transformed(const TopoDS_Shape& shape, const gp_Trsf& motion) {
  if (shape.IsNull()) return shape;
  // One location holding the composed motion. Moved() would prepend a location to the chain on
  // every call, and both the next move and every walk over the sub-shapes grow with that chain:
  // a tool moved n times would cost O(n²).
  const gp_Trsf placement = motion * shape.Location().Transformation();
  requireFinite(placement);
  return shape.Located(TopLoc_Location(placement));
}

Curve transformed(const Curve& curve, const gp_Trsf& motion) {
  const gp_Trsf placement = motion * curve.placement;
  requireFinite(placement);
  return {curve.geometry, placement};
}

Region transformed(const Region& region, const gp_Trsf& motion) {
  // A region along XY stays exact under a translation; any other motion leaves it to its faces.
  if (region.flat() && motion.Form() == gp_Translation) {
    requireFinite(motion * region.flat()->placement);
    return Region(translated(*region.flat(), gp_Vec(motion.TranslationPart())));
  }
  return Region(transformed(region.shape(), motion), region.plane().Transformed(motion));
}

}  // namespace embedded_cad::kernel
