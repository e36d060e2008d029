#include "embedded_cad/kernel/solid.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <tbb/parallel_for.h>

#include <mutex>

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/budgets.h"
#include "embedded_cad/kernel/cut_check.h"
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

  // This solid united with `other` in the plane, when both are one slab between the same levels (a
  // lathe insert's plate and its corner cylinders); none otherwise.
  std::optional<Solid> slabUnion(const Body& other) const;

  // This solid as turned solids about `frame`'s X axis, when every tile is one and the solid is
  // moved from there along that axis at most.
  std::optional<std::vector<detail::Revolution>> revolutionsIn(const Body& frame) const;

  // The touched tiles cut by the turned `tools` in the plane, when every one is turned itself and
  // the plane can work them out; none otherwise (the caller cuts the solids).
  std::optional<std::vector<std::vector<TilePtr>>> turnedCut(const std::vector<std::size_t>& touched,
                                                             const std::vector<detail::Revolution>& tools) const;

  // The common volume of this solid's tiles and `tool` (in the frame) worked out in the plane, as
  // slabs each above the volume of a touching contact; none when a tile it meets is not a slab or
  // the plane cannot tell.
  std::optional<std::vector<TilePtr>> slabCommon(const detail::Slab& tool) const;
  // Likewise for turned tiles and tools.
  std::optional<std::vector<TilePtr>> turnedCommon(const std::vector<detail::Revolution>& tools) const;

  // The common volume with `tool` (in the frame): tile by tile, and of the fused tiles. Raise as
  // interference.
  std::optional<Solid> tileCommons(const TopoDS_Shape& tool) const;
  std::optional<Solid> wholeCommon(const TopoDS_Shape& tool) const;

  bool removesWhatATool(const std::vector<std::size_t>& touched, const std::vector<std::vector<TilePtr>>& cut,
                        const TopoDS_Shape& tool, double toolVolume, double toolSlack) const;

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

Solid Solid::revolved(const Region& region, const gp_Pnt& axisPoint, const gp_Vec& axisDirection, double angle,
                      const Tiling& tiling) {
  if (tiling.enabled) {
    if (std::optional<std::vector<detail::Revolution>> turned =
            detail::protect("revolution", [&] { return detail::revolutionsOf(region, axisPoint, axisDirection, angle); })) {
      auto body = std::make_shared<Body>();
      body->tiling = tiling;
      const double regionArea = detail::plane::area(region.flat()->outline);
      if (turned->size() == 1 && region.flat()->outline.loops.size() == 1 &&
          turned->front().profile.loops.size() == 1 &&
          std::abs(detail::plane::area(turned->front().profile) - regionArea) <= 1e-12 * std::max(1.0, regionArea)) {
        // Its solid is the revolution of the region, as an untiled solid has it: the profile's
        // own face revolves into faces that only touch where edges meet on the axis between them.
        body->tiles.push_back(std::make_shared<const detail::Tile>(
            std::move(turned->front()), [=] { return revolve(region, axisPoint, axisDirection, angle); }));
      } else {
        for (detail::Revolution& piece : *turned) body->tiles.push_back(detail::makeTile(std::move(piece)));
      }
      if constexpr (detail::kCheckConstruction) {
        // Made only to check it: a tool whose solid nobody asks for never needs one, and where Open
        // CASCADE cannot make it the asking call fails then, as it would have here.
        for (const TilePtr& tile : body->tiles) {
          TopoDS_Shape made;
          try {
            made = tile->shape();
          } catch (const KernelError&) {
            continue;
          }
          detail::requireConstructed(kernel::isValid(made) && std::abs(kernel::volume(made) - tile->volume()) <=
                                                                 1e-6 * std::max(1.0, kernel::volume(made)),
                                     "revolution");
        }
      }
      return Solid(std::shared_ptr<const Body>(std::move(body)));
    }
  }
  return Solid(revolve(region, axisPoint, axisDirection, angle), tiling);
}

// Whether the touched tiles, cut into `cut`, lost no more than `tool` can take, and gained
// nothing, give or take `toolSlack` (the volume the tool's faces leave open within their
// tolerances).
bool Solid::Body::removesWhatATool(const std::vector<std::size_t>& touched,
                                   const std::vector<std::vector<TilePtr>>& cut, const TopoDS_Shape& tool,
                                   double toolVolume, double toolSlack) const {
  // Where the tool meets a face at a grazing angle, the crossing Open CASCADE approximates is known
  // to its tolerance across the face only at that angle: the cuts of the bull-nose program measured
  // up to 2.4e-5 of the tool's volume more than the tool's common part with the tile, hence 1e-4.
  const auto within = [&](double before, double after, double taken) {
    const double slack = 1e-9 * std::max(1.0, before) + 1e-4 * taken + toolSlack;
    return after <= before + slack && before - after <= taken + slack;
  };
  double before = 0.0, after = 0.0;
  for (std::size_t k = 0; k < touched.size(); ++k) {
    before += tiles[touched[k]]->volume();
    for (const TilePtr& tile : cut[k]) after += tile->volume();
  }
  if (within(before, after, toolVolume)) return true;
  // A volume is integrated about the origin, so the gaps a shell has within its tolerances weigh
  // with their distance from there: far out, they outweigh what a small tool takes. About the tool's
  // centre they weigh next to nothing.
  const Bnd_Box box = detail::looseBox(tool);
  if (box.IsVoid()) return false;
  const gp_Pnt centre = box.CornerMin().Translated(gp_Vec(box.CornerMin(), box.CornerMax()) / 2.0);
  before = after = 0.0;
  for (std::size_t k = 0; k < touched.size(); ++k) {
    before += detail::volumeAbout(tiles[touched[k]]->shape(), centre);
    for (const TilePtr& tile : cut[k]) after += detail::volumeAbout(tile->shape(), centre);
  }
  return within(before, after, detail::volumeAbout(tool, centre));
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

std::optional<Solid> Solid::Body::slabUnion(const Body& other) const {
  const std::optional<detail::Slab> own = slabIn(*this), added = other.slabIn(*this);
  if (!own || !added || own->bottom != added->bottom || own->top != added->top) return std::nullopt;
  const std::optional<detail::plane::Region> both = detail::plane::unite(own->profile, added->profile);
  if (!both) return std::nullopt;
  auto body = std::make_shared<Body>();
  body->tiling = tiling;
  body->place(placement);
  for (detail::plane::Region& face : detail::plane::faces(detail::partWhereLoopsTouchThemselves(*both)))
    body->tiles.push_back(detail::makeTile(detail::Slab{std::move(face), own->bottom, own->top}));
  if (body->tiles.empty()) return std::nullopt;
  return Solid(std::shared_ptr<const Body>(std::move(body)));
}

std::optional<std::vector<detail::Revolution>> Solid::Body::revolutionsIn(const Body& frame) const {
  if (!tiling.enabled || tiles.empty()) return std::nullopt;
  const gp_Trsf relative = frame.placement.Inverted() * placement;
  double along = 0.0;
  if (relative.Form() != gp_Identity) {
    const gp_XYZ shift = relative.TranslationPart();
    if (relative.Form() != gp_Translation || shift.Y() != 0.0 || shift.Z() != 0.0) return std::nullopt;
    along = shift.X();
  }
  std::vector<detail::Revolution> turned;
  for (const TilePtr& tile : tiles) {
    if (!tile->revolution) return std::nullopt;
    turned.push_back(detail::shiftedAlongAxis(*tile->revolution, along));
  }
  return turned;
}

std::optional<std::vector<std::vector<TilePtr>>> Solid::Body::turnedCut(
    const std::vector<std::size_t>& touched, const std::vector<detail::Revolution>& tools) const {
  std::vector<std::vector<TilePtr>> cut;
  for (std::size_t i : touched) {
    const TilePtr& tile = tiles[i];
    if (!tile->revolution) return std::nullopt;
    const std::optional<detail::RevolutionCut> rest = detail::cutRevolution(*tile->revolution, tools);
    if (!rest) return std::nullopt;
    std::vector<TilePtr> left;
    if (rest->unchanged) {
      left.push_back(tile);
    } else {
      for (const detail::Revolution& piece : rest->pieces) left.push_back(detail::makeTile(piece));
    }
    cut.push_back(std::move(left));
  }
  return cut;
}

namespace {

// The common volume of `tiles` and a tool known exactly (a slab, a turned solid), tile by tile:
// `exactOf` gives a tile's own exact form, `common` its pieces with the tool. None when a tile the
// tool's box meets has no exact form or the plane cannot tell.
template <class Exact, class ExactOf, class Common>
std::optional<std::vector<TilePtr>> exactCommon(const std::vector<TilePtr>& tiles, const Bnd_Box& toolBox,
                                                ExactOf exactOf, Common common) {
  std::vector<TilePtr> result;
  for (const TilePtr& tile : tiles) {
    if (!detail::boxesOverlap(tile->box, toolBox)) continue;
    const std::optional<Exact>& exact = exactOf(*tile);
    if (!exact) return std::nullopt;
    const std::optional<std::vector<Exact>> pieces = common(*exact);
    if (!pieces) return std::nullopt;
    for (const Exact& piece : *pieces) {
      TilePtr made = detail::makeTile(piece);
      if (made->volume() > detail::kVolumeEpsilon) result.push_back(std::move(made));
    }
  }
  return result;
}

}  // namespace

std::optional<std::vector<TilePtr>> Solid::Body::slabCommon(const detail::Slab& tool) const {
  return exactCommon<detail::Slab>(
      tiles, detail::slabBox(tool), [](const detail::Tile& tile) -> const auto& { return tile.slab; },
      [&](const detail::Slab& slab) { return detail::slabCommon(slab, tool); });
}

std::optional<std::vector<TilePtr>> Solid::Body::turnedCommon(const std::vector<detail::Revolution>& tools) const {
  Bnd_Box toolBox;
  for (const detail::Revolution& tool : tools) toolBox.Add(detail::revolutionBox(tool));
  return exactCommon<detail::Revolution>(
      tiles, toolBox, [](const detail::Tile& tile) -> const auto& { return tile.revolution; },
      [&](const detail::Revolution& turned) { return detail::revolutionCommon(turned, tools); });
}

namespace {

// The ways of one call tried in order: the first that gives a result it takes (counted as that
// way's rescue unless it is the plain one); when none does, the call fails and says what it tried.
template <class Result>
class Ladder {
 public:
  explicit Ladder(const char* what) : what_(what) {}

  // `way()` gives the result, none when it has none in bounds, or raises.
  template <class Attempt>
  std::optional<Result> attempt(const char* name, std::optional<detail::Way> counted, Attempt&& way) {
    tried_ += (tried_.empty() ? "" : ", ") + std::string(name);
    try {
      std::optional<Result> result = way();
      if (result && counted) detail::noteRescue(*counted);
      return result;
    } catch (const KernelError&) {
      return std::nullopt;
    }
  }

  [[noreturn]] void fail() const {
    detail::noteRescue(detail::Way::kFailed);
    detail::operationFailed(what_, "the result is not valid (tried " + tried_ + ")");
  }

 private:
  const char* what_;
  std::string tried_;
};

// The ways a tiled subtraction is tried, in order, each taken only when it gives valid tiles that
// lost no more than the tool's volume and gained nothing (Body::removesWhatATool): as it is (with
// the fuzzy retries of checkedBoolean), the touched tiles fused and cut as one, the touched tiles
// halved and cut again, the tool with its revolved arcs as exact tori, and last the tool moved by a
// hair (reported). Each way is exact on its own; a way that raises or is out of bounds is passed.
class Ways {
 public:
  using Cut = std::vector<std::vector<TilePtr>>;  // the tiles left of each touched tile

  // `tool` gives the tool's solid in the frame, made only when a way needs it: a slab cut by a slab
  // needs none, and making it costs a hundred times the cut.
  using ToolOf = std::function<const TopoDS_Shape&()>;
  Ways(const Solid::Body& body, const std::vector<std::size_t>& touched, ToolOf tool,
       const std::optional<detail::Slab>& toolSlab, std::function<double()> toolVolume)
      : body_(body), touched_(touched), tool_(std::move(tool)), toolSlab_(toolSlab), toolVolume_(std::move(toolVolume)) {}

  Cut cut() const {
    Ladder<Cut> ladder("solid Boolean");
    if (auto cut = ladder.attempt("plain", std::nullopt, [&] { return accepted(eachTile(tool_, toolSlab_)); }))
      return *cut;
    using detail::Way;
    for (const auto& step : {std::pair{"fused tiles", Way::kFused}, std::pair{"split tiles", Way::kSplit},
                             std::pair{"exact tori", Way::kRebuilt}, std::pair{"perturbed tool", Way::kPerturbed}}) {
      const Way way = step.second;
      if (auto cut = ladder.attempt(step.first, way, [&] { return accepted(rescue(way)); })) return *cut;
    }
    ladder.fail();
  }

 private:
  // The volume the tool's faces leave open where it cuts: its area times the widest tolerance of
  // the edges there, its own and the tiles'. A cut is known no better (a tool's edge drawn to
  // 0.02 mm left in the part by the cut before, say).
  static double slackOf(const Solid::Body& body, const std::vector<std::size_t>& touched, const TopoDS_Shape& tool) {
    const Bnd_Box where = detail::looseBox(tool);
    double widest = detail::widestTolerance(tool);
    for (std::size_t i : touched) widest = std::max(widest, detail::widestTolerance(body.tiles[i]->shape(), where));
    return detail::faceArea(tool) * widest;
  }

  std::optional<Cut> accepted(std::optional<Cut> cut) const {
    if (!cut || !solidCuts()) return cut;
    if (!toolSlack_) toolSlack_ = toolSlab_ ? 0.0 : slackOf(body_, touched_, tool_());
    // Each way's Booleans took only results that passed check() already.
    if (!body_.removesWhatATool(touched_, *cut, tool_(), toolVolume_(), *toolSlack_)) return std::nullopt;
    return cut;
  }

  const detail::CutCheck& check() const {
    if (!check_) {
      // Every box a check is asked about is a touched tile's, their union's, or a half's of a
      // touched tile, whose box may be looser by the split's tolerances: a millimetre covers those.
      Bnd_Box where = touchedBox();
      where.Enlarge(1.0);
      check_.emplace(tool_(), where);
    }
    return *check_;
  }

  std::vector<TopoDS_Shape> touchedShapes() const {
    std::vector<TopoDS_Shape> shapes;
    for (std::size_t i : touched_) shapes.push_back(body_.tiles[i]->shape());
    return shapes;
  }

  Bnd_Box touchedBox() const {
    Bnd_Box box;
    for (std::size_t i : touched_) box.Add(body_.tiles[i]->box);
    return box;
  }

  bool solidCuts() const {
    bool any = !toolSlab_;
    for (std::size_t i : touched_) any = any || !body_.tiles[i]->slab;
    return any;
  }

  std::optional<Cut> rescue(detail::Way way) const {
    switch (way) {
      case detail::Way::kFused: return fused();
      case detail::Way::kSplit: return halved();
      case detail::Way::kRebuilt: return withExactTori();
      case detail::Way::kPerturbed: return perturbed();
      default: return std::nullopt;
    }
  }

  // Each touched tile cut on its own, so a tool across a tile boundary cuts the tiles at once; in
  // parallel when several need a solid Boolean (a slab cut by a slab is done in the plane, in
  // microseconds: threads would only cost).
  std::optional<Cut> eachTile(const ToolOf& tool, const std::optional<detail::Slab>& toolSlab) const {
    Cut cut(touched_.size());
    bool solid = !toolSlab;
    for (std::size_t i : touched_) solid = solid || !body_.tiles[i]->slab;
    const bool parallel = body_.tiling.parallel && touched_.size() > 1 && solid;
    // Made here, before the threads, which only read it.
    const detail::CutCheck* const checks = solid ? &check() : nullptr;
    // Each thread cuts with a tool of its own: Open CASCADE's Booleans read their operands' edges
    // and faces, and those are shared with nothing only in a copy.
    std::vector<TopoDS_Shape> tools;
    if (parallel) {
      tools.assign(touched_.size(), tool());
      for (std::size_t k = 1; k < tools.size(); ++k) tools[k] = BRepBuilderAPI_Copy(tool()).Shape();
    }
    const auto cutOne = [&](std::size_t k) {
      cut[k] = detail::protect("solid Boolean", [&] {
        const auto toolOfThread = [&]() -> const TopoDS_Shape& { return parallel ? tools[k] : tool(); };
        const TilePtr& tile = body_.tiles[touched_[k]];
        return detail::cutTile(tile, toolOfThread, toolSlab, body_.tiling,
                               checks ? checks->of(*tile) : detail::ResultCheck());
      });
    };
    if (parallel) {
      tbb::parallel_for(std::size_t(0), touched_.size(), cutOne);
    } else {
      for (std::size_t k = 0; k < touched_.size(); ++k) cutOne(k);
    }
    return cut;
  }

  // All the tiles left, in the first touched tile's place.
  Cut gathered(std::vector<TilePtr> tiles) const {
    Cut cut(touched_.size());
    cut.front() = std::move(tiles);
    return cut;
  }

  // Open CASCADE can give valid tiles that are plainly wrong where a tool's face lies a hair off a
  // tile's side (a swept tip on a slab's top): they lost more than the whole tool. Cut as one
  // solid, those sides are no faces.
  std::optional<Cut> fused() const {
    const std::vector<TopoDS_Shape> pieces = touchedShapes();
    const TopoDS_Shape joined = detail::fuseSeamless(pieces);
    detail::CutCheck::Before before(check(), pieces, touchedBox());
    const TopoDS_Shape rest = detail::checkedBoolean("solid Boolean", joined, tool_(), BOPAlgo_CUT,
                                                     [&](const TopoDS_Shape& result) {
                                                       std::vector<TopoDS_Shape> left;
                                                       for (const TilePtr& tile : detail::tilesOf(result))
                                                         left.push_back(tile->shape());
                                                       return check().plausible(before, left);
                                                     });
    std::vector<TilePtr> tiles;
    for (const TilePtr& piece : detail::tilesOf(rest))
      for (const TilePtr& part : detail::splitByRule(piece, body_.tiling)) tiles.push_back(part);
    return gathered(std::move(tiles));
  }

  // Smaller tiles meet the tool in fewer places: a near coincidence that spoils one cut falls in
  // one half, or on the new side, where it is no trouble.
  std::optional<Cut> halved() const {
    std::vector<TilePtr> tiles;
    for (std::size_t i : touched_) {
      for (const TilePtr& half : detail::halved(body_.tiles[i])) {
        if (!detail::boxesOverlap(half->box, detail::looseBox(tool_()))) {
          tiles.push_back(half);
          continue;
        }
        for (const TilePtr& piece : detail::cutTile(half, tool_, std::nullopt, body_.tiling, check().of(*half)))
          tiles.push_back(piece);
      }
    }
    return gathered(std::move(tiles));
  }

  std::optional<Cut> withExactTori() const {
    const TopoDS_Shape exact = detail::withExactTori(tool_());
    if (exact.IsSame(tool_()) || !kernel::isValid(exact)) return std::nullopt;
    return eachTile([&]() -> const TopoDS_Shape& { return exact; }, std::nullopt);
  }

  std::optional<Cut> perturbed() const {
    std::vector<TopoDS_Shape> shapes{tool_()};
    for (std::size_t i : touched_) shapes.push_back(body_.tiles[i]->shape());
    const std::optional<TopoDS_Shape> moved = detail::nudged(tool_(), shapes);
    if (!moved) return std::nullopt;
    std::optional<Cut> cut = accepted(eachTile([&]() -> const TopoDS_Shape& { return *moved; }, std::nullopt));
    if (cut) detail::notePerturbation({"subtraction", detail::nudgeBound(tool_())});
    return cut;
  }

  const Solid::Body& body_;
  const std::vector<std::size_t>& touched_;
  ToolOf tool_;
  const std::optional<detail::Slab>& toolSlab_;
  std::function<double()> toolVolume_;
  mutable std::optional<double> toolSlack_;
  mutable std::optional<detail::CutCheck> check_;
};

}  // namespace

Solid Solid::boolean(const Solid& other, BooleanOperation operation) const {
  const Tiling& tiling = body_->tiling;
  if (tiling.enabled && operation == BooleanOperation::kUnion)
    if (std::optional<Solid> united = body_->slabUnion(*other.body_)) return *united;
  if (!tiling.enabled || operation != BooleanOperation::kSubtraction)
    return Solid(solidBoolean(shape(), other.shape(), operation), tiling);

  return detail::protect("solid Boolean", [&] {
    // A tool that is a slab itself is taken as it is; its solid is made only where a tile needs a
    // solid Boolean. Any other tool is taken into this solid's frame: one location, so the cost does
    // not grow with the motions.
    std::optional<detail::Slab> toolSlab = other.body_->slabIn(*body_);
    const std::optional<std::vector<detail::Revolution>> toolTurned = other.body_->revolutionsIn(*body_);
    std::optional<TopoDS_Shape> toolShape;
    const auto tool = [&]() -> const TopoDS_Shape& {
      if (!toolShape) toolShape = body_->inFrame(other.shape());
      return *toolShape;
    };
    // The tool's own geometry, without its tolerances: a tool that only touches a tile (a flat or
    // tangent tip on a slab's top, say) must not cut it, where Open CASCADE can take too much.
    Bnd_Box toolBox;
    if (toolSlab) {
      toolBox = detail::slabBox(*toolSlab);
    } else if (toolTurned) {
      for (const detail::Revolution& piece : *toolTurned) toolBox.Add(detail::revolutionBox(piece));
    } else {
      toolBox = detail::geometryBox(tool());
    }
    if (!toolSlab && !toolTurned) toolSlab = detail::slabOf(tool());
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < body_->tiles.size(); ++i)
      if (detail::boxesOverlap(body_->tiles[i]->box, toolBox)) touched.push_back(i);
    if (touched.empty()) return *this;

    std::optional<std::vector<std::vector<TilePtr>>> turned;
    if (toolTurned) turned = body_->turnedCut(touched, *toolTurned);
    const Ways ways{*body_, touched, tool, toolSlab, [&] { return other.volume(); }};
    std::vector<std::vector<TilePtr>> cut = turned ? std::move(*turned) : ways.cut();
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
    // Worked out in the plane when both are turned solids or slabs.
    std::optional<std::vector<TilePtr>> inPlane;
    if (const std::optional<std::vector<detail::Revolution>> turned = other.body_->revolutionsIn(*body_))
      inPlane = body_->turnedCommon(*turned);
    else if (const std::optional<detail::Slab> toolSlab = other.body_->slabIn(*body_))
      inPlane = body_->slabCommon(*toolSlab);
    if (inPlane) {
      if (inPlane->empty()) return std::nullopt;
      auto body = std::make_shared<Body>();
      body->tiling = tiling;
      body->place(body_->placement);
      body->tiles = std::move(*inPlane);
      return Solid(std::shared_ptr<const Body>(std::move(body)));
    }
    // As a subtraction is tried (Ways): tile by tile, the tiles as one, the tool's revolved arcs as
    // exact tori, and the tool moved by a hair; a common volume larger than the tool is wrong.
    const TopoDS_Shape tool = body_->inFrame(other.shape());
    const double bound = other.volume() * (1.0 + 1e-4) + detail::faceArea(tool) * detail::widestTolerance(tool);
    using Common = std::optional<Solid>;
    const auto inBounds = [&](Common common) -> std::optional<Common> {
      if (common && common->volume() > bound) return std::nullopt;
      return common;
    };
    Ladder<Common> ladder("interference");
    if (auto common = ladder.attempt("plain", std::nullopt, [&] { return inBounds(body_->tileCommons(tool)); }))
      return *common;
    if (auto common = ladder.attempt("fused tiles", detail::Way::kFused, [&] { return inBounds(body_->wholeCommon(tool)); }))
      return *common;
    const TopoDS_Shape exact = detail::withExactTori(tool);
    if (!exact.IsSame(tool) && kernel::isValid(exact)) {
      if (auto common = ladder.attempt("exact tori", detail::Way::kRebuilt, [&] { return inBounds(body_->tileCommons(exact)); }))
        return *common;
    }
    if (const std::optional<TopoDS_Shape> moved = detail::nudged(tool, {tool, shape()})) {
      if (auto common = ladder.attempt("perturbed tool", detail::Way::kPerturbed,
                                       [&] { return inBounds(body_->tileCommons(*moved)); })) {
        detail::notePerturbation({"interference", detail::nudgeBound(tool)});
        return *common;
      }
    }
    ladder.fail();
  });
}

// The common volume of the tiles and `tool` (in the frame), tile by tile: the pieces of neighbouring
// tiles fuse into the one common volume the untiled solid gives; where the merger leaves their
// seams, the common volume of the fused whole is the one.
std::optional<Solid> Solid::Body::tileCommons(const TopoDS_Shape& tool) const {
  const Bnd_Box toolBox = detail::looseBox(tool);
  std::vector<TopoDS_Shape> pieces;
  for (const TilePtr& tile : tiles) {
    if (!detail::boxesOverlap(tile->box, toolBox)) continue;
    for (const TopoDS_Shape& piece : detail::tileCommon(*tile, tool)) pieces.push_back(piece);
  }
  if (pieces.empty()) return std::nullopt;
  bool merged = false;
  const TopoDS_Shape common = detail::fuseSeamless(pieces, &merged);
  if (merged) return Solid(placed(common), tiling);
  return wholeCommon(tool);
}

std::optional<Solid> Solid::Body::wholeCommon(const TopoDS_Shape& tool) const {
  std::optional<TopoDS_Shape> whole = kernel::interference(frameShape(), tool);
  if (!whole) return std::nullopt;
  return Solid(placed(*whole), tiling);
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
    if (tile->revolution && translatedOnly) {
      // So is a turned solid's.
      Bnd_Box turned = detail::revolutionBox(*tile->revolution);
      total.Add(turned.Transformed(body_->placement));
      continue;
    }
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

int Solid::solidCount() const {
  if (body_->tiling.enabled &&
      std::all_of(body_->tiles.begin(), body_->tiles.end(), [](const TilePtr& tile) { return tile->revolution.has_value(); }))
    return static_cast<int>(body_->tiles.size());
  int solids = 0;
  for (TopExp_Explorer it(shape(), TopAbs_SOLID); it.More(); it.Next()) ++solids;
  return solids;
}

TopoDS_Shape Solid::shape() const {
  if (!body_->tiling.enabled) return body_->whole;
  return body_->placed(body_->frameShape());
}

std::vector<TopoDS_Shape> Solid::tileShapes() const {
  if (!body_->tiling.enabled) {
    if (!TopExp_Explorer(body_->whole, TopAbs_SOLID).More()) return {};
    return {body_->whole.Located(TopLoc_Location())};
  }
  return detail::protect("tiles", [&] {
    std::vector<TopoDS_Shape> shapes;
    shapes.reserve(body_->tiles.size());
    for (const TilePtr& tile : body_->tiles) shapes.push_back(tile->shape());
    return shapes;
  });
}

gp_Trsf Solid::placement() const {
  return body_->tiling.enabled ? body_->placement : body_->whole.Location().Transformation();
}

const Tiling& Solid::tiling() const { return body_->tiling; }

int Solid::tileCount() const {
  return body_->tiling.enabled ? static_cast<int>(body_->tiles.size()) : 1;
}

Solid transformed(const Solid& solid, const gp_Trsf& motion) { return solid.transformed(motion); }

}  // namespace embedded_cad::kernel
