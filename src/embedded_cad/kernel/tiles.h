#pragma once

// The tiles of a solid (solid.h): what a tile keeps, and the operations on tiles that a Solid is
// made of. Private to the kernel. Every function here runs inside `protect` (support.h) and is safe
// to run on several tiles at once: none changes a tile, and none reads or writes shared state.

#include <Bnd_Box.hxx>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "embedded_cad/kernel/revolutions.h"
#include "embedded_cad/kernel/slabs.h"
#include "embedded_cad/kernel/support.h"
#include "embedded_cad/kernel/tiling.h"

namespace embedded_cad::kernel::detail {

// One tile: a valid Open CASCADE solid in its solid's frame, with what the solid asks of it worked
// out once. A tile that is a slab (slabs.h) keeps the slab, and one that is a turned solid
// (revolutions.h) its profile; the solid of either is made only when asked for: a slab cut by a
// slab stays a slab, a turned solid cut by a turned tool stays turned.
struct Tile {
  explicit Tile(const TopoDS_Shape& solid);
  explicit Tile(Slab profileSlab);
  // `made`, when given, makes its solid instead of solidOf (the revolution it was made by).
  explicit Tile(Revolution turned, std::function<TopoDS_Shape()> made = {});

  std::optional<Slab> slab;
  std::optional<Revolution> revolution;
  Bnd_Box box;    // loose (Open CASCADE's quick box); for the overlap test only
  int faces = 0;  // of its solid, for the tiling rule

  // The tile's solid. Raises for a slab whose solid Open CASCADE cannot make (slabs.h: solidOf).
  const TopoDS_Shape& shape() const;
  // Worked out when first asked for and kept: most tiles are cut again before anyone asks (and a
  // tool's never is asked), so working it out for every cut would be wasted.
  double volume() const;

 private:
  std::function<TopoDS_Shape()> made_;
  mutable TopoDS_Shape shape_;
  mutable std::once_flag shapeOnce_;
  mutable std::once_flag volumeOnce_;
  mutable double volume_ = 0.0;
};
using TilePtr = std::shared_ptr<const Tile>;

// Whether the loose boxes of a tile and a tool overlap by more than the coincidence tolerance along
// every axis: a tool that only touches a tile (on a tile boundary, say) cannot change its volume.
bool boxesOverlap(const Bnd_Box& a, const Bnd_Box& b);

// The tile of one solid, kept as a slab when it is one.
TilePtr makeTile(const TopoDS_Shape& solid);

// The tile of a slab whose profile is one face.
TilePtr makeTile(Slab slab);

// The tile of a turned solid whose profile is one face.
TilePtr makeTile(Revolution turned);

// One tile for every solid in `shape` that holds a volume (none for an empty shape).
std::vector<TilePtr> tilesOf(const TopoDS_Shape& shape);

// `tile` minus `tool` (both in the frame; `toolSlab` the slab the tool is, if it is one): in the
// plane when both are slabs, else same-domain faces merged and the result checked as solidBoolean
// checks it, then split as `tiling` says. The tiles left: none when nothing is left, several when
// the cut parts the tile. Raises as solidBoolean.
// `tool` is asked for only when the tile is cut as a solid, and `accept` (checkedBoolean) only then.
std::vector<TilePtr> cutTile(const TilePtr& tile, const std::function<const TopoDS_Shape&()>& tool,
                             const std::optional<Slab>& toolSlab, const Tiling& tiling,
                             const ResultCheck& accept = {});

// Joins each slab tile that `made` marks with the slabs stacked right on or under it that have the
// same profile, into one slab: the layers a pocket's levels leave are one layer again once the
// level below is cleared like the one above, so a tool reaching down through them cuts one slab, not
// one per level. Exact: the stack of equal prisms is the taller prism.
void stackSlabs(std::vector<TilePtr>& tiles, const std::vector<bool>& made);

// The box of a slab's geometry, not enlarged.
Bnd_Box slabBox(const Slab& slab);

// Splits `tile` until no piece breaks the rule of `tiling`; pieces that cannot be split stay whole,
// so this never fails (splitting is only a matter of speed).
std::vector<TilePtr> splitByRule(const TilePtr& tile, const Tiling& tiling);

// `tile` in two across the middle of its longest side (a slab in the plane, a solid by a splitting
// plane); `tile` alone when it cannot be parted exactly.
std::vector<TilePtr> halved(const TilePtr& tile);

// The common volume of `tile` and `tool`: its solids, each above the volume of a touching contact.
std::vector<TopoDS_Shape> tileCommon(const Tile& tile, const TopoDS_Shape& tool);

}  // namespace embedded_cad::kernel::detail
