#pragma once

// The solid of a 3dSolid entity: an opaque value type, the only geometry the object model and the
// host keep for a solid. Everything a solid answers goes through here (Booleans, interference,
// placement, measures, validity) so the representation behind it can change in this one place.
// Copies are cheap and share their geometry; a Solid never changes once made (every operation
// returns a new one). Conventions as in types.h.

#include <memory>
#include <optional>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

class Solid {
 public:
  // An empty solid: no geometry, volume 0, an empty bounding box.
  Solid();
  // The solid of `shape`, a solid or a compound of solids as the makers of sweeps.h give them, taken
  // as it is (neither copied nor checked). A null shape gives an empty solid.
  explicit Solid(const TopoDS_Shape& shape);

  // This solid's Boolean with `other` (booleans.h: solidBoolean). Both stay as they are. Raises as
  // solidBoolean.
  Solid boolean(const Solid& other, BooleanOperation operation) const;

  // The common volume of this solid and `other`, as one solid, or none when they only touch or do
  // not meet. Raises as interference.
  std::optional<Solid> interference(const Solid& other) const;

  // Moved by `motion` on top of its placement, in O(1). Raises "Invalid input" when the composed
  // placement is not finite.
  Solid transformed(const gp_Trsf& motion) const;

  // Measures, placement applied. None raises for an empty solid.
  double volume() const;
  BoundingBox boundingBox() const;
  // Open CASCADE's checker passes it; an empty solid is valid (an empty compound).
  bool isValid() const;
  int faceCount() const;

  // The whole solid as one Open CASCADE shape, placement applied, for exports and tests: a solid, a
  // compound of solids, or an empty compound.
  TopoDS_Shape shape() const;

 private:
  struct Body;
  explicit Solid(std::shared_ptr<const Body> body);
  std::shared_ptr<const Body> body_;
};

// solid.transformed(motion), beside the placements.h overloads for curves, regions and shapes.
Solid transformed(const Solid& solid, const gp_Trsf& motion);

}  // namespace embedded_cad::kernel
