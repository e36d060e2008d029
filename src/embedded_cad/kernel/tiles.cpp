#include "embedded_cad/kernel/tiles.h"

#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <algorithm>
#include <array>
#include <cmath>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/plane_geometry.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {
namespace {

// Grid planes nearer than this fraction of a cell to a tile's side would cut off slivers.
constexpr double kSliverOfCell = 0.05;

std::array<double, 3> sides(const Bnd_Box& box) {
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return {x1 - x0, y1 - y0, z1 - z0};
}

int longestAxis(const Bnd_Box& box) {
  const std::array<double, 3> side = sides(box);
  return static_cast<int>(std::max_element(side.begin(), side.end()) - side.begin());
}

double lowCorner(const Bnd_Box& box, int axis) { return box.CornerMin().Coord(axis + 1); }
double highCorner(const Bnd_Box& box, int axis) { return box.CornerMax().Coord(axis + 1); }

// A planar face normal to `axis` at `position`, reaching past every side of `box`.
TopoDS_Shape cuttingPlane(const Bnd_Box& box, int axis, double position) {
  gp_Pnt centre = box.CornerMin().Translated(gp_Vec(box.CornerMin(), box.CornerMax()) / 2.0);
  centre.SetCoord(axis + 1, position);
  const gp_Dir normal(axis == 0 ? 1 : 0, axis == 1 ? 1 : 0, axis == 2 ? 1 : 0);
  const double reach = box.CornerMin().Distance(box.CornerMax()) + 1.0;
  return BRepBuilderAPI_MakeFace(gp_Pln(centre, normal), -reach, reach, -reach, reach).Face();
}

// The planes the tiling rule would split `tile` along; none when it is within the rule.
std::vector<std::pair<int, double>> splittingPlanes(const Tile& tile, const Tiling& tiling) {
  std::vector<std::pair<int, double>> planes;
  const std::array<double, 3> side = sides(tile.box);
  if (tiling.cellSize > 0.0) {
    // Grid planes at whole multiples of the cell size, so cells of neighbouring tiles line up.
    for (int axis = 0; axis < 3; ++axis) {
      if (side[axis] <= tiling.cellSize * (1.0 + kSliverOfCell) || side[axis] < tiling.minSide)
        continue;
      const double low = lowCorner(tile.box, axis) + kSliverOfCell * tiling.cellSize;
      const double high = highCorner(tile.box, axis) - kSliverOfCell * tiling.cellSize;
      for (double at = std::ceil(low / tiling.cellSize) * tiling.cellSize; at < high;
           at += tiling.cellSize)
        planes.emplace_back(axis, at);
    }
  } else if (tiling.maxFaces > 0 && tile.faces > tiling.maxFaces) {
    const int axis = longestAxis(tile.box);
    if (side[axis] >= tiling.minSide)
      planes.emplace_back(axis, (lowCorner(tile.box, axis) + highCorner(tile.box, axis)) / 2.0);
  }
  return planes;
}

// The tile cut along the planes, or none when Open CASCADE cannot split it into valid solids that
// keep its volume.
std::optional<std::vector<TilePtr>> splitAlong(const Tile& tile,
                                               const std::vector<std::pair<int, double>>& planes) {
  TopTools_ListOfShape arguments, tools;
  arguments.Append(tile.shape());
  for (const auto& [axis, at] : planes) tools.Append(cuttingPlane(tile.box, axis, at));
  BRepAlgoAPI_Splitter splitter;
  splitter.SetArguments(arguments);
  splitter.SetTools(tools);
  splitter.SetToFillHistory(false);
  splitter.SetNonDestructive(true);
  splitter.Build();
  if (!splitter.IsDone() || splitter.HasErrors()) return std::nullopt;
  std::vector<TilePtr> pieces;
  double total = 0.0;
  for (TopExp_Explorer it(splitter.Shape(), TopAbs_SOLID); it.More(); it.Next()) {
    if (!BRepCheck_Analyzer(it.Current()).IsValid()) return std::nullopt;
    pieces.push_back(makeTile(it.Current()));
    total += pieces.back()->volume();
  }
  if (pieces.size() < 2 || std::abs(total - tile.volume()) > 1e-9 * std::max(1.0, tile.volume()))
    return std::nullopt;
  // The splitter makes every face anew, so the merger's trouble with a tile goes on in its pieces.
  if (holdsFaceOfGivenUpMerge(tile.shape()))
    for (const TilePtr& piece : pieces) noteMergeGivenUp(piece->shape());
  return pieces;
}

// A slab's cut costs time along its profile's edges, and a pocket's layer gathers edges with every
// move: past this many the slab is halved, so a cut's cost stays flat over a long program (32 keeps
// the published pocket's cuts flat, where 64 let them grow by half).
constexpr std::size_t kSlabEdges = 32;

std::size_t edgeCount(const plane::Region& region) {
  std::size_t edges = 0;
  for (const plane::Loop& loop : region.loops) edges += loop.size();
  return edges;
}

// The slab cut in two across the middle of its longest side, each half as the slabs of its faces;
// the slab itself when it is shorter than `minSide` or the plane cannot part it exactly.
std::vector<Slab> splitSlab(const Slab& slab, double minSide) {
  const plane::Box box = plane::bounds(slab.profile);
  const bool alongX = box.xMax - box.xMin >= box.yMax - box.yMin;
  const double low = alongX ? box.xMin : box.yMin, high = alongX ? box.xMax : box.yMax;
  if (high - low < std::max(minSide, 1e3 * kTolerance)) return {slab};
  const double middle = (low + high) / 2.0;
  // Each half is the profile's common part with a box on its side of the middle, reaching past the
  // profile on its other sides so that no side of it runs along the profile's.
  plane::Box lower = plane::grown(box, 1.0 + (high - low)), upper = lower;
  (alongX ? lower.xMax : lower.yMax) = middle;
  (alongX ? upper.xMin : upper.yMin) = middle;
  const std::optional<plane::Region> first = plane::intersect(slab.profile, plane::rectangle(lower));
  const std::optional<plane::Region> second = plane::intersect(slab.profile, plane::rectangle(upper));
  if (!first || !second) return {slab};
  const double whole = plane::area(slab.profile);
  if (std::abs(plane::area(*first) + plane::area(*second) - whole) > 1e-9 * std::max(1.0, whole)) return {slab};
  std::vector<Slab> halves;
  for (const plane::Region* part : {&*first, &*second})
    for (plane::Region& face : plane::faces(*part)) halves.push_back({std::move(face), slab.bottom, slab.top});
  if (halves.size() < 2) return {slab};
  return halves;
}

bool sameEdge(const plane::Edge& a, const plane::Edge& b) {
  const auto same = [](plane::Point p, plane::Point q) { return p.x == q.x && p.y == q.y; };
  return same(a.start, b.start) && same(a.end, b.end) && a.arc == b.arc &&
         (!a.arc || (same(a.centre, b.centre) && a.radius == b.radius && a.counterClockwise == b.counterClockwise));
}

// The same loop, whichever edge it starts from.
bool sameLoop(const plane::Loop& a, const plane::Loop& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t shift = 0; shift < b.size(); ++shift) {
    if (!sameEdge(a.front(), b[shift])) continue;
    bool all = true;
    for (std::size_t i = 1; i < a.size() && all; ++i) all = sameEdge(a[i], b[(i + shift) % b.size()]);
    if (all) return true;
  }
  return false;
}

// Profiles made of the same cuts come out alike to the bit; anything less is left stacked.
bool sameProfile(const plane::Region& a, const plane::Region& b) {
  if (a.loops.size() != b.loops.size() || edgeCount(a) != edgeCount(b)) return false;
  std::vector<bool> matched(b.loops.size(), false);
  for (const plane::Loop& loop : a.loops) {
    bool found = false;
    for (std::size_t j = 0; j < b.loops.size() && !found; ++j) {
      if (!matched[j] && sameLoop(loop, b.loops[j])) matched[j] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

void stackSlabs(std::vector<TilePtr>& tiles, const std::vector<bool>& made) {
  std::vector<bool> gone(tiles.size(), false);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (!made[i] || gone[i] || !tiles[i]->slab) continue;
    Slab stacked = *tiles[i]->slab;
    bool joined = false;
    for (bool again = true; again;) {
      again = false;
      for (std::size_t j = 0; j < tiles.size(); ++j) {
        if (j == i || gone[j] || !tiles[j]->slab) continue;
        const Slab& other = *tiles[j]->slab;
        const bool above = other.bottom == stacked.top, below = other.top == stacked.bottom;
        if ((!above && !below) || !sameProfile(stacked.profile, other.profile)) continue;
        if (above) stacked.top = other.top;
        if (below) stacked.bottom = other.bottom;
        gone[j] = joined = again = true;
      }
    }
    if (joined) tiles[i] = makeTile(std::move(stacked));
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (!gone[i]) tiles[kept++] = tiles[i];
  tiles.resize(kept);
}

bool boxesOverlap(const Bnd_Box& a, const Bnd_Box& b) {
  if (a.IsVoid() || b.IsVoid()) return false;
  for (int axis = 0; axis < 3; ++axis) {
    const double low = std::max(lowCorner(a, axis), lowCorner(b, axis));
    const double high = std::min(highCorner(a, axis), highCorner(b, axis));
    if (high - low <= kTolerance) return false;
  }
  return true;
}

Tile::Tile(const TopoDS_Shape& solid)
    : slab(slabOf(solid)), box(looseBox(solid)), faces(faceCount(solid)), shape_(solid) {}

Tile::Tile(Slab profileSlab) : slab(std::move(profileSlab)) {
  // Its solid's faces: a side for each edge, and the two caps.
  faces = 2 + static_cast<int>(edgeCount(slab->profile));
  box = slabBox(*slab);
  box.Enlarge(Precision::Confusion());
}

Tile::Tile(Revolution turned, std::function<TopoDS_Shape()> made)
    : revolution(std::move(turned)), made_(std::move(made)) {
  // Its solid's faces: one for each edge off the axis.
  faces = static_cast<int>(edgeCount(revolution->profile));
  box = revolutionBox(*revolution);
  box.Enlarge(Precision::Confusion());
}

const TopoDS_Shape& Tile::shape() const {
  std::call_once(shapeOnce_, [this] {
    if (!shape_.IsNull()) return;
    shape_ = slab ? solidOf(*slab) : made_ ? made_() : solidOf(*revolution);
  });
  return shape_;
}

double Tile::volume() const {
  std::call_once(volumeOnce_, [this] {
    volume_ = slab ? slab->volume() : revolution ? volumeOf(*revolution) : kernel::volume(shape());
  });
  return volume_;
}

TilePtr makeTile(const TopoDS_Shape& solid) { return std::make_shared<Tile>(solid); }

TilePtr makeTile(Slab slab) { return std::make_shared<Tile>(std::move(slab)); }

TilePtr makeTile(Revolution turned) { return std::make_shared<Tile>(std::move(turned)); }

std::vector<TilePtr> tilesOf(const TopoDS_Shape& shape) {
  std::vector<TilePtr> tiles;
  if (shape.IsNull()) return tiles;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
    TilePtr tile = makeTile(it.Current());
    // A cut can leave a sheet between two faces a hair apart as a solid of no volume, valid to the
    // checker; kept as a tile, it made a later cut across it invalid.
    if (std::abs(tile->volume()) > kVolumeEpsilon) tiles.push_back(std::move(tile));
  }
  return tiles;
}

std::vector<TilePtr> splitByRule(const TilePtr& tile, const Tiling& tiling) {
  // Parted, a turned solid would be turned no more; its cuts cost little however many edges it has.
  if (tile->revolution) return {tile};
  if (tile->slab) {
    if (!tiling.enabled || edgeCount(tile->slab->profile) <= kSlabEdges) return {tile};
    std::vector<Slab> halves = splitSlab(*tile->slab, tiling.minSide);
    // A slab too small to halve, or that the plane cannot part, stays whole.
    if (halves.size() < 2) return {tile};
    std::vector<TilePtr> result;
    for (Slab& half : halves)
      for (const TilePtr& part : splitByRule(makeTile(std::move(half)), tiling)) result.push_back(part);
    return result;
  }
  const auto planes = splittingPlanes(*tile, tiling);
  if (planes.empty()) return {tile};
  const auto pieces = splitAlong(*tile, planes);
  if (!pieces) return {tile};
  std::vector<TilePtr> result;
  for (const TilePtr& piece : *pieces) {
    // A grid split leaves every piece within a cell; a split in two may leave a half still too
    // rich.
    if (tiling.cellSize > 0.0) {
      result.push_back(piece);
    } else {
      for (const TilePtr& part : splitByRule(piece, tiling)) result.push_back(part);
    }
  }
  return result;
}

std::vector<TilePtr> halved(const TilePtr& tile) {
  std::vector<TilePtr> halves;
  if (tile->slab) {
    for (Slab& half : splitSlab(*tile->slab, 0.0)) halves.push_back(makeTile(std::move(half)));
    return halves.size() < 2 ? std::vector<TilePtr>{tile} : halves;
  }
  const int axis = longestAxis(tile->box);
  const auto pieces =
      splitAlong(*tile, {{axis, (lowCorner(tile->box, axis) + highCorner(tile->box, axis)) / 2.0}});
  return pieces ? *pieces : std::vector<TilePtr>{tile};
}

Bnd_Box slabBox(const Slab& slab) {
  const plane::Box flat = plane::bounds(slab.profile);
  Bnd_Box box;
  if (!flat.empty) box.Update(flat.xMin, flat.yMin, slab.bottom, flat.xMax, flat.yMax, slab.top);
  return box;
}

std::vector<TilePtr> cutTile(const TilePtr& tile, const std::function<const TopoDS_Shape&()>& tool,
                             const std::optional<Slab>& toolSlab, const Tiling& tiling,
                             const ResultCheck& accept) {
  if (tile->slab && toolSlab) {
    if (const std::optional<SlabCut> cut = cutSlab(*tile->slab, *toolSlab)) {
      if (cut->unchanged) return {tile};
      std::vector<TilePtr> tiles;
      for (const Slab& slab : cut->slabs)
        for (const TilePtr& piece : splitByRule(makeTile(slab), tiling)) tiles.push_back(piece);
      return tiles;
    }
  }
  const TopoDS_Shape cut = checkedBoolean("solid Boolean", tile->shape(), tool(), BOPAlgo_CUT, accept);
  std::vector<TilePtr> tiles;
  for (const TilePtr& left : tilesOf(cut))
    for (const TilePtr& piece : splitByRule(left, tiling)) tiles.push_back(piece);
  return tiles;
}

std::vector<TopoDS_Shape> tileCommon(const Tile& tile, const TopoDS_Shape& tool) {
  const TopoDS_Shape common = checkedBoolean("interference", tile.shape(), tool, BOPAlgo_COMMON);
  std::vector<TopoDS_Shape> solids;
  for (TopExp_Explorer it(common, TopAbs_SOLID); it.More(); it.Next())
    if (volume(it.Current()) > kVolumeEpsilon) solids.push_back(it.Current());
  return solids;
}

}  // namespace embedded_cad::kernel::detail
