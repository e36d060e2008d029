#include "embedded_cad/kernel/solid.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <tbb/parallel_for.h>

#include <mutex>

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/flat_regions.h"
#include "embedded_cad/kernel/fusion.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/placements.h"
#include "embedded_cad/kernel/sweeps.h"
#include "embedded_cad/kernel/support.h"
#include "embedded_cad/kernel/tiles.h"

namespace embedded_cad::kernel {

using detail::TilePtr;

// Measured on the 4,000 one-millimetre cuts of bench/jobs.h's published pocket, straight on kernel
// solids (bench/tiling_rule_bench.cpp), total seconds (kept whole, the same cuts take 185 s through
// the component, the cut time growing from 19 to 70 ms): split in two above 16 faces 105, above 20
// 103, above 30 133, above 40 153; cells of 10 mm 156, 20 mm 109, 40 mm 101; above 20 faces with
// several tiles cut on several threads 100, cells of 10 mm so 116. Bounds of 16 to 20 faces and cells
// of 20 to 40 mm are alike and flat; the face bound needs no size guessed from the part or the tool,
// and parallel cutting spares the cuts that meet two tiles.
Tiling Tiling::standard() {
  Tiling tiling;
  tiling.enabled = true;
  tiling.maxFaces = 20;
  tiling.minSide = 2.0;
  tiling.parallel = true;
  return tiling;
}

// Untiled: `whole` is the shape as given, location and all, and `placement` stays the identity.
// Tiled: `tiles` fill the solid in its own frame and `placement` takes the frame to the world; `whole`
// is the tiles fused, in the frame, made when first asked for. A body never changes once made (the
// cached fusion aside, which only spares work), so solids share bodies freely.
struct Solid::Body {
  Tiling tiling;
  gp_Trsf placement;
  // The placement as one location, made once: locations compare by identity, so the same location on
  // the same fused shape makes shape() give the same shape every time.
  TopLoc_Location location;
  std::vector<TilePtr> tiles;

  void place(const gp_Trsf& trsf) {
    placement = trsf;
    location = trsf.Form() == gp_Identity ? TopLoc_Location() : TopLoc_Location(trsf);
  }

  // `shape` (in the world) in this solid's frame.
  TopoDS_Shape inFrame(const TopoDS_Shape& shape) const {
    return location.IsIdentity() ? shape : kernel::transformed(shape, placement.Inverted());
  }

  // `shape` (in the frame) in the world.
  TopoDS_Shape placed(const TopoDS_Shape& shape) const {
    return location.IsIdentity() ? shape : shape.Located(location * shape.Location());
  }

  TopoDS_Shape frameShape() const {
    if (!tiling.enabled) return whole;
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (whole.IsNull()) {
      std::vector<TopoDS_Shape> solids;
      for (const TilePtr& tile : tiles) solids.push_back(tile->shape());
      whole = detail::protect("fusing tiles", [&] { return detail::fuseSeamless(solids); });
    }
    return whole;
  }

  // This solid as a slab in `frame`'s frame, when it is one slab moved by a translation from there.
  std::optional<detail::Slab> slabIn(const Body& frame) const;

  // The common volume of this solid's tiles and `tool` (in the frame) worked out in the plane, as
  // slabs each above the volume of a touching contact; none when a tile it meets is not a slab or
  // the plane cannot tell.
  std::optional<std::vector<TilePtr>> slabCommon(const detail::Slab& tool) const;

  bool removesWhatATool(const std::vector<std::size_t>& touched,
                        const std::vector<std::vector<TilePtr>>& cut, double toolVolume) const;

  mutable TopoDS_Shape whole;
  mutable std::mutex cacheMutex;
};

Solid::Solid() : Solid(TopoDS_Shape()) {}

Solid::Solid(const TopoDS_Shape& shape, const Tiling& tiling) {
  auto body = std::make_shared<Body>();
  body->tiling = tiling;
  const TopoDS_Shape local = detail::orEmpty(shape);
  if (!tiling.enabled) {
    body->whole = local;
    body_ = std::move(body);
    return;
  }
  // The shape's own location becomes the placement, so the tiles stay in the frame it was made in.
  body->placement = local.Location().Transformation();
  body->location = local.Location();
  const TopoDS_Shape inFrame = local.Located(TopLoc_Location());
  body->tiles = detail::protect("solid", [&] { return detail::tilesOf(inFrame); });
  // One tile per solid of the shape: the shape itself is already the seamless whole.
  body->whole = inFrame;
  body_ = std::move(body);
}

Solid::Solid(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

Solid Solid::extruded(const Region& region, double height, const Tiling& tiling) {
  if (!tiling.enabled || !region.flat()) return Solid(extrude(region, height), tiling);
  if (!detail::extrudableHeight(height)) detail::invalidInput();
  const double level = region.flat()->level;
  auto body = std::make_shared<Body>();
  body->tiling = tiling;
  body->tiles.push_back(detail::makeTile(
      detail::Slab{region.flat()->outline, std::min(level, level + height), std::max(level, level + height)}));
  if constexpr (detail::kCheckConstruction) {
    const TopoDS_Shape made = body->tiles.front()->shape();
    detail::requireConstructed(kernel::isValid(made) && std::abs(kernel::volume(made) - body->tiles.front()->volume()) <=
                                                           1e-6 * std::max(1.0, kernel::volume(made)),
                               "slab");
  }
  return Solid(std::shared_ptr<const Body>(std::move(body)));
}

// Whether the touched tiles, cut into `cut`, lost no more than a tool of `toolVolume` can take, and
// gained nothing.
bool Solid::Body::removesWhatATool(const std::vector<std::size_t>& touched,
                                   const std::vector<std::vector<TilePtr>>& cut, double toolVolume) const {
  double before = 0.0, after = 0.0;
  for (std::size_t k = 0; k < touched.size(); ++k) {
    before += tiles[touched[k]]->volume();
    for (const TilePtr& tile : cut[k]) after += tile->volume();
  }
  const double slack = 1e-9 * std::max(1.0, before);
  return after <= before + slack && before - after <= toolVolume * (1.0 + 1e-6) + slack;
}

std::optional<detail::Slab> Solid::Body::slabIn(const Body& frame) const {
  if (!tiling.enabled || tiles.size() != 1 || !tiles.front()->slab) return std::nullopt;
  const gp_Trsf relative = frame.placement.Inverted() * placement;
  if (relative.Form() == gp_Identity) return tiles.front()->slab;
  if (relative.Form() != gp_Translation) return std::nullopt;
  const gp_XYZ shift = relative.TranslationPart();
  const detail::Slab& slab = *tiles.front()->slab;
  return detail::Slab{detail::shifted(slab.profile, shift.X(), shift.Y()), slab.bottom + shift.Z(),
                      slab.top + shift.Z()};
}

std::optional<std::vector<TilePtr>> Solid::Body::slabCommon(const detail::Slab& tool) const {
  const Bnd_Box toolBox = detail::slabBox(tool);
  std::vector<TilePtr> common;
  for (const TilePtr& tile : tiles) {
    if (!detail::boxesOverlap(tile->box, toolBox)) continue;
    if (!tile->slab) return std::nullopt;
    const std::optional<std::vector<detail::Slab>> pieces = detail::slabCommon(*tile->slab, tool);
    if (!pieces) return std::nullopt;
    for (const detail::Slab& piece : *pieces)
      if (piece.volume() > detail::kVolumeEpsilon) common.push_back(detail::makeTile(piece));
  }
  return common;
}

Solid Solid::boolean(const Solid& other, BooleanOperation operation) const {
  const Tiling& tiling = body_->tiling;
  if (!tiling.enabled || operation != BooleanOperation::kSubtraction)
    return Solid(solidBoolean(shape(), other.shape(), operation), tiling);

  return detail::protect("solid Boolean", [&] {
    // A tool that is a slab itself is taken as it is; its solid is made only where a tile needs a
    // solid Boolean. Any other tool is taken into this solid's frame: one location, so the cost does
    // not grow with the motions.
    std::optional<detail::Slab> toolSlab = other.body_->slabIn(*body_);
    std::optional<TopoDS_Shape> toolShape;
    const auto tool = [&]() -> const TopoDS_Shape& {
      if (!toolShape) toolShape = body_->inFrame(other.shape());
      return *toolShape;
    };
    // The tool's own geometry, without its tolerances: a tool that only touches a tile (a flat or
    // tangent tip on a slab's top, say) must not cut it, where Open CASCADE can take too much.
    const Bnd_Box toolBox = toolSlab ? detail::slabBox(*toolSlab) : detail::geometryBox(tool());
    if (!toolSlab) toolSlab = detail::slabOf(tool());
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < body_->tiles.size(); ++i)
      if (detail::boxesOverlap(body_->tiles[i]->box, toolBox)) touched.push_back(i);
    if (touched.empty()) return *this;

    // Each touched tile is cut on its own, so a tool across a tile boundary cuts the tiles at once.
    std::vector<std::vector<TilePtr>> cut(touched.size());
    // A slab cut by a slab is done in the plane, in microseconds: threads would only cost.
    bool solidCuts = !toolSlab;
    for (std::size_t i : touched) solidCuts = solidCuts || !body_->tiles[i]->slab;
    const bool parallel = tiling.parallel && touched.size() > 1 && solidCuts;
    // Each thread cuts with a tool of its own: Open CASCADE's Booleans read their operands' edges
    // and faces, and those are shared with nothing only in a copy.
    std::vector<TopoDS_Shape> tools;
    if (parallel) {
      tools.assign(touched.size(), tool());
      for (std::size_t k = 1; k < tools.size(); ++k) tools[k] = BRepBuilderAPI_Copy(tool()).Shape();
    }
    const auto cutOne = [&](std::size_t k) {
      cut[k] = detail::protect("solid Boolean", [&] {
        const auto toolOfThread = [&]() -> const TopoDS_Shape& { return parallel ? tools[k] : tool(); };
        return detail::cutTile(body_->tiles[touched[k]], toolOfThread, toolSlab, tiling);
      });
    };
    if (parallel) {
      tbb::parallel_for(std::size_t(0), touched.size(), cutOne);
    } else {
      for (std::size_t k = 0; k < touched.size(); ++k) cutOne(k);
    }
    if (solidCuts && !body_->removesWhatATool(touched, cut, other.volume())) {
      // Open CASCADE can give valid tiles that are plainly wrong where a tool's face lies a hair off
      // a tile's side (a swept tip on a slab's top): they lost more than the whole tool. The tiles
      // are cut again as one solid, in which those sides are no faces.
      std::vector<TopoDS_Shape> pieces;
      for (std::size_t i : touched) pieces.push_back(body_->tiles[i]->shape());
      const TopoDS_Shape joined = detail::fuseSeamless(pieces);
      const TopoDS_Shape rest = detail::checkedBoolean("solid Boolean", joined, tool(), BOPAlgo_CUT);
      std::vector<TilePtr> tiles;
      for (const TilePtr& piece : detail::tilesOf(rest))
        for (const TilePtr& part : detail::splitByRule(piece, tiling)) tiles.push_back(part);
      for (auto& pieceTiles : cut) pieceTiles.clear();
      cut.front() = std::move(tiles);
    }
    // A tool that removes nothing leaves the solid as it is, its fused shape too.
    bool unchanged = true;
    for (std::size_t k = 0; k < touched.size(); ++k)
      unchanged = unchanged && cut[k].size() == 1 && cut[k].front() == body_->tiles[touched[k]];
    if (unchanged) return *this;

    auto body = std::make_shared<Body>();
    body->tiling = tiling;
    body->placement = body_->placement;
    body->location = body_->location;
    std::size_t next = 0;
    std::vector<bool> made;  // by this cut
    for (std::size_t i = 0; i < body_->tiles.size(); ++i) {
      if (next < touched.size() && touched[next] == i) {
        body->tiles.insert(body->tiles.end(), cut[next].begin(), cut[next].end());
        made.resize(body->tiles.size(), true);
        ++next;
      } else {
        body->tiles.push_back(body_->tiles[i]);
        made.push_back(false);
      }
    }
    detail::stackSlabs(body->tiles, made);
    return Solid(std::shared_ptr<const Body>(std::move(body)));
  });
}

std::optional<Solid> Solid::interference(const Solid& other) const {
  const Tiling& tiling = body_->tiling;
  if (!tiling.enabled) {
    std::optional<TopoDS_Shape> common = kernel::interference(shape(), other.shape());
    if (!common) return std::nullopt;
    return Solid(*common, tiling);
  }
  return detail::protect("interference", [&]() -> std::optional<Solid> {
    if (const std::optional<detail::Slab> toolSlab = other.body_->slabIn(*body_)) {
      if (std::optional<std::vector<TilePtr>> common = body_->slabCommon(*toolSlab)) {
        if (common->empty()) return std::nullopt;
        auto body = std::make_shared<Body>();
        body->tiling = tiling;
        body->place(body_->placement);
        body->tiles = std::move(*common);
        return Solid(std::shared_ptr<const Body>(std::move(body)));
      }
    }
    const TopoDS_Shape tool = body_->inFrame(other.shape());
    const Bnd_Box toolBox = detail::looseBox(tool);
    std::vector<TopoDS_Shape> pieces;
    for (const TilePtr& tile : body_->tiles) {
      if (!detail::boxesOverlap(tile->box, toolBox)) continue;
      for (const TopoDS_Shape& piece : detail::tileCommon(*tile, tool)) pieces.push_back(piece);
    }
    if (pieces.empty()) return std::nullopt;
    // The pieces of neighbouring tiles fuse into the one common volume the untiled solid gives;
    // where the merger leaves their seams, the common volume of the fused whole is the one.
    bool merged = false;
    const TopoDS_Shape common = detail::fuseSeamless(pieces, &merged);
    if (merged) return Solid(body_->placed(common), tiling);
    std::optional<TopoDS_Shape> whole = kernel::interference(shape(), other.shape());
    if (!whole) return std::nullopt;
    return Solid(*whole, tiling);
  });
}

Solid Solid::transformed(const gp_Trsf& motion) const {
  if (!body_->tiling.enabled) return Solid(kernel::transformed(body_->whole, motion), body_->tiling);
  const gp_Trsf placement = motion * body_->placement;
  detail::requireFinite(placement);
  auto body = std::make_shared<Body>();
  body->tiling = body_->tiling;
  body->place(placement);
  body->tiles = body_->tiles;
  // The fused tiles are the same in the frame wherever the frame goes.
  {
    std::lock_guard<std::mutex> lock(body_->cacheMutex);
    body->whole = body_->whole;
  }
  return Solid(std::shared_ptr<const Body>(std::move(body)));
}

double Solid::volume() const {
  if (!body_->tiling.enabled) return kernel::volume(body_->whole);
  double total = 0.0;
  for (const TilePtr& tile : body_->tiles) total += tile->volume();
  return total;
}

BoundingBox Solid::enclosingBox() const {
  Bnd_Box all;
  if (!body_->tiling.enabled) {
    all = detail::looseBox(body_->whole);
  } else {
    for (const TilePtr& tile : body_->tiles) all.Add(tile->box);
    if (!all.IsVoid()) all = all.Transformed(body_->placement);
  }
  return detail::toBoundingBox(all);
}

BoundingBox Solid::boundingBox() const {
  if (!body_->tiling.enabled) return kernel::boundingBox(body_->whole);
  // The union of the tiles' tight boxes is the tight box of the whole, and needs no fusion.
  Bnd_Box total;
  const bool translatedOnly =
      body_->placement.Form() == gp_Identity || body_->placement.Form() == gp_Translation;
  for (const TilePtr& tile : body_->tiles) {
    if (tile->slab && translatedOnly) {
      // A slab's box is exact without its solid.
      const detail::plane::Box flat = detail::plane::bounds(tile->slab->profile);
      const gp_XYZ shift = body_->placement.TranslationPart();
      total.Add(gp_Pnt(flat.xMin, flat.yMin, tile->slab->bottom).Translated(gp_Vec(shift)));
      total.Add(gp_Pnt(flat.xMax, flat.yMax, tile->slab->top).Translated(gp_Vec(shift)));
      continue;
    }
    const BoundingBox box = kernel::boundingBox(body_->placed(tile->shape()));
    if (box.empty) continue;
    total.Add(box.min);
    total.Add(box.max);
  }
  return detail::toBoundingBox(total);
}

bool Solid::isValid() const { return kernel::isValid(shape()); }

int Solid::faceCount() const { return kernel::faceCount(shape()); }

TopoDS_Shape Solid::shape() const {
  if (!body_->tiling.enabled) return body_->whole;
  return body_->placed(body_->frameShape());
}

const Tiling& Solid::tiling() const { return body_->tiling; }

int Solid::tileCount() const {
  return body_->tiling.enabled ? static_cast<int>(body_->tiles.size()) : 1;
}

Solid transformed(const Solid& solid, const gp_Trsf& motion) { return solid.transformed(motion); }

}  // namespace embedded_cad::kernel
