#pragma once

// The solid of a 3dSolid entity: an opaque value type, the only geometry the object model and the
// host keep for a solid. Everything a solid answers goes through here (Booleans, interference,
// placement, measures, validity) so the representation behind it can change in this one place.
// Copies are cheap and share their geometry; a Solid never changes once made (every operation
// returns a new one). Conventions as in types.h.

#include <gp_Vec.hxx>
#include <memory>
#include <optional>
#include <vector>

#include "embedded_cad/kernel/tiling.h"
#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

class Solid {
 public:
  // An empty solid: no geometry, volume 0, an empty bounding box.
  Solid();
  // The solid of `shape`, a solid or a compound of solids as the makers of sweeps.h give them, taken
  // as it is (neither copied nor checked), kept as `tiling` says. A null shape gives an empty solid.
  // Every solid made from this one (Booleans, interference, motions) keeps the same tiling.
  explicit Solid(const TopoDS_Shape& shape, const Tiling& tiling = Tiling::off());

  // `region` extruded along its normal by `height`, as extrude (sweeps.h) makes it and raising as
  // it does. Tiled, a region known exactly along XY (types.h) gives a slab: no Open CASCADE shape is
  // made until something asks for one.
  static Solid extruded(const Region& region, double height, const Tiling& tiling);

  // `region` revolved by `angle` about the axis through `axisPoint` along `axisDirection`, as
  // revolve (sweeps.h) makes it and raising as it does. Tiled, a region known exactly along XY in
  // the plane z = 0 turned a full turn about the X axis (a lathe cut) is kept as its profile
  // (revolutions.h): no Open CASCADE shape is made until something asks for one, and a turned
  // solid cut by one is cut in the plane.
  static Solid revolved(const Region& region, const gp_Pnt& axisPoint, const gp_Vec& axisDirection, double angle,
                        const Tiling& tiling);

  // This solid's Boolean with `other`: what solidBoolean (booleans.h) gives for the two whole shapes.
  // A tiled subtraction cuts only the tiles that `other`'s box meets (in parallel when it meets
  // several), and drops the tiles it empties. Both stay as they are, also when it fails. Raises as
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
  // A box that holds the solid, not tight (enlarged by tolerances), from the boxes kept with its
  // tiles: cheap enough to check every motion with.
  BoundingBox enclosingBox() const;
  // Open CASCADE's checker passes shape(); an empty solid is valid (an empty compound).
  bool isValid() const;
  // The faces of shape().
  int faceCount() const;
  // The separate solids of shape(): a turned solid's pieces without making it.
  int solidCount() const;

  // The whole solid as one Open CASCADE shape, placement applied, for exports and tests: a solid, a
  // compound of solids, or an empty compound. Tiles are fused into it with no face or edge left on a
  // tile boundary; the fused shape is kept until the solid changes, so asking again costs nothing.
  // Raises "Modeling operation failed: fusing tiles..." when Open CASCADE cannot fuse them.
  TopoDS_Shape shape() const;

  // The tiles' solids in the solid's own frame, and the placement that takes them to the world:
  // each tile keeps its shape for as long as it lives, so a viewer can mesh the tiles one by one and
  // mesh again only those a cut replaced, never fusing them. An untiled solid is its one shape.
  // The tiles fill the solid; where they meet, their faces lie on one another.
  std::vector<TopoDS_Shape> tileShapes() const;
  gp_Trsf placement() const;

  // The tiling it was made with, and its number of tiles (1 when untiled, 0 when empty and tiled).
  const Tiling& tiling() const;
  int tileCount() const;

 // What a solid is made of; known to solid.cpp only.
  struct Body;

 private:
  explicit Solid(std::shared_ptr<const Body> body);
  std::shared_ptr<const Body> body_;
};

// solid.transformed(motion), beside the placements.h overloads for curves, regions and shapes.
Solid transformed(const Solid& solid, const gp_Trsf& motion);

}  // namespace embedded_cad::kernel
