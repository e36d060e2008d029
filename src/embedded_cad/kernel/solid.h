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

// How a solid keeps its geometry. Off, it is one Open CASCADE shape and every Boolean works on all of
// it. On, it is tiles: valid Open CASCADE solids that fill it without overlap, on a grid in the solid's
// own frame, under one placement; a subtraction cuts only the tiles the tool's box meets, merges and
// checks only those, and a tile it leaves with more faces than the rule allows is split. A tile that
// is a prism along the frame's Z (the stock block, and the layers a milling cut leaves) is kept as a
// slab, its plane region and two levels, and a tool that is such a prism too cuts it in the plane
// (slabs.h). What leaves the solid is the same either way: shape() fuses the tiles into one seamless
// shape.
struct Tiling {
  bool enabled = false;
  // A cut that leaves a tile with more faces than this splits it in two across its longest side
  // (0: no bound) ...
  int maxFaces = 0;
  // ... or, with a cell size, into the cells of a grid of that size (0: no grid).
  double cellSize = 0.0;
  // A tile whose longest side is below this is never split.
  double minSide = 0.0;
  // A tool that meets several tiles cuts them on several threads.
  bool parallel = false;

  // One shape, cut whole: the reference tiles are measured against.
  static Tiling off() { return {}; }
  // The rule the embedded CAD application uses: split above 20 faces, never below 2 mm, several tiles
  // cut at once. Chosen by measurement (solid.cpp says what was measured).
  static Tiling standard();
};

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

  // The whole solid as one Open CASCADE shape, placement applied, for exports and tests: a solid, a
  // compound of solids, or an empty compound. Tiles are fused into it with no face or edge left on a
  // tile boundary; the fused shape is kept until the solid changes, so asking again costs nothing.
  // Raises "Modeling operation failed: fusing tiles..." when Open CASCADE cannot fuse them.
  TopoDS_Shape shape() const;

  // The tiling it was made with, and its number of tiles (1 when untiled, 0 when empty and tiled).
  const Tiling& tiling() const;
  int tileCount() const;

 private:
  struct Body;
  explicit Solid(std::shared_ptr<const Body> body);
  std::shared_ptr<const Body> body_;
};

// solid.transformed(motion), beside the placements.h overloads for curves, regions and shapes.
Solid transformed(const Solid& solid, const gp_Trsf& motion);

}  // namespace embedded_cad::kernel
