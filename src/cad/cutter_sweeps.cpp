#include "cad/cutter_sweeps.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace cad {

namespace {

constexpr double kPi = std::numbers::pi;
// Below this a length is nothing (positions come with four decimals, 1e-4 at the finest).
constexpr double kNoLength = 1e-9;
// A move that runs at most this far across while it drops or climbs at least kSteepness times as
// far is all but a plunge (addPlungeAndStep).
constexpr double kStepRun = 0.01;
constexpr double kSteepness = 100;
// The bulge of a quarter circle, counterclockwise.
const double kQuarterBulge = std::tan(kPi / 8);

Variant at(double x, double y, double z) { return automation::pointVariant(x, y, z); }
Variant at(const Point3& p) { return automation::pointVariant(p); }

struct Vertex {
  double x, y;
  double bulge = 0;  // of the segment from this vertex to the next
};

bool isFlat(const Cutter& cutter) { return cutter.cornerRadius <= kNoLength; }
bool isBall(const Cutter& cutter) { return cutter.radius - cutter.cornerRadius <= kNoLength; }

void eraseIfLeft(const Entity& entity) {
  try {
    entity.erase();
  } catch (const std::exception&) {
    // consumed by a union or a cut, or the CAD is gone: nothing left to delete
  }
}

// The pieces of one sweep and the construction entities they are made from: the pieces are fused
// into one solid, the construction is deleted; when the CAD refuses a step, everything made so far
// is deleted and the error goes on.
class Construction {
 public:
  explicit Construction(const ModelSpace& modelSpace) : modelSpace_(modelSpace) {}
  Construction(const Construction&) = delete;
  Construction& operator=(const Construction&) = delete;
  ~Construction() {
    if (!done_) eraseAll(pieces_);
    eraseAll(construction_);
  }

  const ModelSpace& modelSpace() const { return modelSpace_; }

  Entity keep(Variant entity) {
    construction_.emplace_back(std::move(entity));
    return construction_.back();
  }
  void piece(Variant solid) { pieces_.emplace_back(std::move(solid)); }

  // A closed loop of `vertices` in the plane Z = 0 as a region (the polyline deleted at the end).
  Region region(const std::vector<Vertex>& vertices) {
    std::vector<double> coordinates;
    for (const Vertex& v : vertices) coordinates.insert(coordinates.end(), {v.x, v.y, 0});
    coordinates.insert(coordinates.end(), {vertices.front().x, vertices.front().y, 0});
    const Polyline polyline(keep(modelSpace_.addPolyline(coordList(coordinates))).object());
    for (std::size_t i = 0; i < vertices.size(); ++i)
      if (vertices[i].bulge != 0)
        polyline.setBulge(static_cast<int16_t>(i), Variant(vertices[i].bulge));
    return Region(keep(modelSpace_.addRegion(entityList({polyline.object()}))[0]).object());
  }

  // The disc of `radius` about `centre` in its horizontal plane.
  Region disc(const Point3& centre, double radius) {
    const Variant circle = keep(modelSpace_.addCircle(at(centre), Variant(radius))).object();
    return Region(keep(modelSpace_.addRegion(entityList({circle}))[0]).object());
  }

  // `region` swept along the straight line from `from` by `along`.
  Variant prism(const Region& region, const Point3& from, const Point3& along) {
    const Variant path = keep(modelSpace_.addLine(at(from), at(from.x + along.x, from.y + along.y,
                                                               from.z + along.z)))
                             .object();
    return modelSpace_.addExtrudedSolidAlongPath(region.object(), path);
  }

  // All pieces as one solid.
  Solid3d fused() {
    Solid3d whole(pieces_.front().object());
    for (std::size_t i = 1; i < pieces_.size(); ++i)
      whole.boolean(Variant(kUnion), pieces_[i].object());
    done_ = true;
    return whole;
  }

  // All pieces, each its own solid: their union is what fused() gives.
  std::vector<Solid3d> separate() {
    std::vector<Solid3d> solids;
    for (const Entity& piece : pieces_) solids.emplace_back(piece.object());
    done_ = true;
    return solids;
  }

 private:
  static void eraseAll(std::vector<Entity>& entities) {
    for (const Entity& entity : entities) eraseIfLeft(entity);
    entities.clear();
  }

  ModelSpace modelSpace_;
  std::vector<Entity> construction_, pieces_;
  bool done_ = false;
};

// Profiles are drawn in the plane Z = 0 with X across and Y up. This turns such an entity so that
// Y points up (+Z) and X along the heading `heading` (radians from +X about +Z), then moves the
// origin to `origin`.
void standUp(const Entity& entity, double heading, const Point3& origin) {
  entity.rotate3D(at(0, 0, 0), at(1, 0, 0), Variant(kPi / 2));
  if (heading != 0) entity.rotate3D(at(0, 0, 0), at(0, 0, 1), Variant(heading));
  entity.move(at(0, 0, 0), at(origin));
}

// The cutter's half section, X from its axis out, Y up from the tip, `length` high.
std::vector<Vertex> halfSection(const Cutter& cutter, double length) {
  const double r = cutter.radius, c = cutter.cornerRadius;
  if (isFlat(cutter)) return {{0, 0}, {r, 0}, {r, length}, {0, length}};
  std::vector<Vertex> vertices;
  if (!isBall(cutter)) vertices.push_back({0, 0});
  vertices.push_back({r - c, 0, kQuarterBulge});
  vertices.push_back({r, c});
  vertices.push_back({r, length});
  vertices.push_back({0, length});
  return vertices;
}

// The body standing at `tip`, `length` high, as a revolution (or a cylinder for a flat end mill).
Variant body(Construction& made, const Cutter& cutter, const Point3& tip, double length) {
  if (isFlat(cutter))
    return made.modelSpace().addCylinder(at(tip.x, tip.y, tip.z + length / 2),
                                         Variant(cutter.radius), Variant(length));
  const Region section = made.region(halfSection(cutter, length));
  const Variant solid = made.modelSpace().addRevolvedSolid(section.object(), at(0, 0, 0),
                                                           at(0, 1, 0), Variant(2 * kPi));
  standUp(Entity(solid), 0, tip);
  return solid;
}

// The half of the body standing at `tip` that lies towards `heading` (radians from +X about +Z):
// the revolution of its half section through half a turn. Its flat face is the section across
// `heading`, the face a sweep that ends or starts there has, so the two meet face to face.
Variant halfBody(Construction& made, const Cutter& cutter, const Point3& tip, double heading) {
  const Region section = made.region(halfSection(cutter, cutter.length));
  const Variant solid =
      made.modelSpace().addRevolvedSolid(section.object(), at(0, 0, 0), at(0, 1, 0), Variant(kPi));
  // Turned about +Y from +X, the half lies a quarter turn left of where its X ends up.
  standUp(Entity(solid), heading - kPi / 2, tip);
  return solid;
}

// The ball of a ball end mill swept from centre `a` by `d`: a capsule, the revolution of half a
// stadium about the move, turned from +X onto the move.
Variant capsule(Construction& made, double radius, const Point3& a, const Point3& d) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const Region half = made.region({{-radius, 0},
                                   {length + radius, 0, kQuarterBulge},
                                   {length, radius},
                                   {0, radius, kQuarterBulge}});
  const Variant solid =
      made.modelSpace().addRevolvedSolid(half.object(), at(0, 0, 0), at(1, 0, 0), Variant(2 * kPi));
  const Entity entity(solid);
  const double elevation = std::atan2(d.z, std::hypot(d.x, d.y));
  const double heading = std::atan2(d.y, d.x);
  // About +Y a positive turn takes +X down; the elevation takes it up.
  if (elevation != 0) entity.rotate3D(at(0, 0, 0), at(0, 1, 0), Variant(-elevation));
  if (heading != 0) entity.rotate3D(at(0, 0, 0), at(0, 0, 1), Variant(heading));
  entity.move(at(0, 0, 0), at(a));
  return solid;
}

// The section of the cutter through its axis, across a move of heading `heading`, from `bottom`
// up to `length` above the tip (with the rounded corners below the corner radius when `bottom` is
// 0), swept from the tip `tip` by `d`.
Variant sectionPrism(Construction& made, const Cutter& cutter, const Point3& tip, const Point3& d,
                     double bottom, double length) {
  const double r = cutter.radius, c = cutter.cornerRadius;
  std::vector<Vertex> section;
  if (bottom > 0 || isFlat(cutter)) {
    section = {{-r, bottom}, {r, bottom}, {r, length}, {-r, length}};
  } else {
    if (!isBall(cutter)) section.push_back({-(r - c), 0});
    section.push_back({r - c, 0, kQuarterBulge});
    section.push_back({r, c});
    section.push_back({r, length});
    section.push_back({-r, length});
    section.push_back({-r, c, kQuarterBulge});
  }
  // Drawn across +X: standing up, X goes along the heading turned a quarter left, the section's
  // normal along the move.
  const double heading = std::atan2(d.y, d.x);
  const Region region = made.region(section);
  standUp(region, heading + kPi / 2, tip);
  return made.prism(region, tip, d);
}

}  // namespace

void requireCutter(const Cutter& cutter) {
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(cutter.radius)) throw std::invalid_argument("the tool radius must be more than 0");
  if (!positive(cutter.length)) throw std::invalid_argument("the tool length must be more than 0");
  if (!std::isfinite(cutter.cornerRadius) || cutter.cornerRadius < 0 ||
      cutter.cornerRadius > cutter.radius + kNoLength)
    throw std::invalid_argument("the corner radius must be from 0 to the tool radius");
  if (cutter.length <= cutter.cornerRadius + kNoLength)
    throw std::invalid_argument("the tool length must be more than the corner radius");
}

bool sweepsExactly(const Cutter& cutter, const Point3& from, const Point3& to) {
  if (isFlat(cutter) || isBall(cutter)) return true;
  const bool alongXY = std::abs(to.z - from.z) <= kNoLength;
  const bool vertical = std::hypot(to.x - from.x, to.y - from.y) <= kNoLength;
  return alongXY || vertical;
}

namespace {

// The pieces of addStraightSweep's sweep, made in `made`.
void straightSweepPieces(Construction& made, const Cutter& cutter, const Point3& from,
                         const Point3& to, bool topNeeded, bool startNeeded, Ends ends) {
  requireCutter(cutter);
  if (!sweepsExactly(cutter, from, to))
    throw std::invalid_argument("a bull nose moving at a slant has no exact sweep");
  const ModelSpace& modelSpace = made.modelSpace();
  const Point3 d{to.x - from.x, to.y - from.y, to.z - from.z};
  const double run = std::hypot(d.x, d.y);
  if (run <= kNoLength) {
    // Straight up or down: the body from the lower tip, as long as both reach.
    const Point3& low = from.z <= to.z ? from : to;
    made.piece(body(made, cutter, low, cutter.length + std::abs(d.z)));
    return;
  }
  const double r = cutter.radius;
  const bool slanted = std::abs(d.z) > kNoLength;
  if (!slanted && (ends == Ends::Halves || !isBall(cutter))) {
    // Along XY the silhouette is the section across the move, swept between the bodies at the
    // ends.
    const double heading = std::atan2(d.y, d.x);
    const bool halves = ends == Ends::Halves;
    if (startNeeded)
      made.piece(halves ? halfBody(made, cutter, from, heading + kPi)
                        : body(made, cutter, from, cutter.length));
    made.piece(sectionPrism(made, cutter, from, d, 0, cutter.length));
    made.piece(halves ? halfBody(made, cutter, to, heading)
                      : body(made, cutter, to, cutter.length));
    return;
  }
  if (isBall(cutter)) {
    // The ball's sweep is the capsule; the shank above the ball's centre is a flat end mill's.
    made.piece(capsule(made, r, {from.x, from.y, from.z + r}, d));
    if (cutter.length - r > kNoLength) {
      const double shank = cutter.length - r;
      if (startNeeded)
        made.piece(modelSpace.addCylinder(at(from.x, from.y, from.z + r + shank / 2), Variant(r),
                                          Variant(shank)));
      made.piece(
          modelSpace.addCylinder(at(to.x, to.y, to.z + r + shank / 2), Variant(r), Variant(shank)));
      made.piece(sectionPrism(made, cutter, from, d, r, cutter.length));
    }
  } else {
    // Both bodies, the section across the move swept along it, and for a slanted move the bottom
    // disc's sweep, whose rim reaches below the section's.
    if (startNeeded) made.piece(body(made, cutter, from, cutter.length));
    made.piece(body(made, cutter, to, cutter.length));
    made.piece(sectionPrism(made, cutter, from, d, 0, cutter.length));
    if (slanted && isFlat(cutter)) made.piece(made.prism(made.disc(from, r), from, d));
  }
  if (slanted && topNeeded) {
    const Point3 top{from.x, from.y, from.z + cutter.length};
    made.piece(made.prism(made.disc(top, r), top, d));
  }
}

}  // namespace

Solid3d addStraightSweep(const ModelSpace& modelSpace, const Cutter& cutter, const Point3& from,
                         const Point3& to, bool topNeeded, bool startNeeded, Ends ends) {
  Construction made(modelSpace);
  straightSweepPieces(made, cutter, from, to, topNeeded, startNeeded, ends);
  return made.fused();
}

std::vector<Solid3d> addStraightSweepPieces(const ModelSpace& modelSpace, const Cutter& cutter,
                                            const Point3& from, const Point3& to, bool topNeeded,
                                            bool startNeeded) {
  Construction made(modelSpace);
  straightSweepPieces(made, cutter, from, to, topNeeded, startNeeded, Ends::Whole);
  return made.separate();
}

bool allButAPlunge(const Point3& from, const Point3& to) {
  const double run = std::hypot(to.x - from.x, to.y - from.y);
  return run > kNoLength && run <= kStepRun && std::abs(to.z - from.z) >= kSteepness * run;
}

// A move across at the lower height (the bodies at both ends and the section between them), each
// body lengthened to its end's height: the two balls stand level, as in any move along XY. A step
// half way instead left the ball there outside the other body's side by a crescent as thin as the
// run, and the cuts after such a climb ran many times slower.
Solid3d addPlungeAndStep(const ModelSpace& modelSpace, const Cutter& cutter, const Point3& from,
                         const Point3& to) {
  requireCutter(cutter);
  if (!allButAPlunge(from, to)) throw std::invalid_argument("the move is no all but vertical one");
  Construction made(modelSpace);
  const double low = std::min(from.z, to.z);
  made.piece(body(made, cutter, {from.x, from.y, low}, cutter.length + from.z - low));
  made.piece(body(made, cutter, {to.x, to.y, low}, cutter.length + to.z - low));
  made.piece(sectionPrism(made, cutter, {from.x, from.y, low}, {to.x - from.x, to.y - from.y, 0}, 0,
                          cutter.length));
  return made.fused();
}

Solid3d addArcSweep(const ModelSpace& modelSpace, const Cutter& cutter, const Point3& centre,
                    const Point3& start, double sweep, bool startNeeded, Ends ends) {
  requireCutter(cutter);
  const double R = std::hypot(start.x - centre.x, start.y - centre.y);
  if (!(R > kNoLength)) throw std::invalid_argument("an arc needs a start off its axis");
  if (!std::isfinite(sweep) || std::abs(sweep) <= 1e-12)
    throw std::invalid_argument("an arc must turn");
  const double r = cutter.radius, c = cutter.cornerRadius, length = cutter.length;
  // The cutter's section through its axis at the start, in the half plane from the arc's axis:
  // X from the axis, Y up from the tip; what reaches across the axis is clipped there.
  const double inner = R - r + c;  // the inner corner's centre
  std::vector<Vertex> section;
  if (inner <= kNoLength) {
    section.push_back({0, 0});
  } else if (R - r >= -kNoLength) {
    section.push_back({inner, 0});
  } else {
    // The inner corner crosses the axis at height y0.
    const double y0 = c - std::sqrt(c * c - inner * inner);
    const double from = std::atan2(y0 - c, -inner);
    section.push_back({0, y0, std::tan((-kPi / 2 - from) / 4)});
    section.push_back({inner, 0});
  }
  if (R + r - c - section.back().x > kNoLength || c <= kNoLength) section.push_back({R + r - c, 0});
  section.back().bulge = c > kNoLength ? kQuarterBulge : 0;
  if (c > kNoLength) section.push_back({R + r, c});
  section.push_back({R + r, length});
  if (inner <= kNoLength || R - r < -kNoLength) {
    section.push_back({0, length});
  } else {
    section.push_back({R - r, length});
    if (c > kNoLength) section.push_back({R - r, c, kQuarterBulge});
  }
  // A closing vertex that repeats the first is left to the region's loop.
  if (std::abs(section.back().x - section.front().x) <= kNoLength &&
      std::abs(section.back().y - section.front().y) <= kNoLength)
    section.pop_back();

  Construction made(modelSpace);
  const bool whole = std::abs(sweep) >= 2 * kPi - 1e-9;
  const Region region = made.region(section);
  const Variant ring = modelSpace.addRevolvedSolid(region.object(), at(0, 0, 0), at(0, 1, 0),
                                                   Variant(whole ? 2 * kPi : sweep));
  made.piece(ring);
  standUp(Entity(ring), std::atan2(start.y - centre.y, start.x - centre.x),
          {centre.x, centre.y, start.z});
  if (!whole) {
    const double first = std::atan2(start.y - centre.y, start.x - centre.x), last = first + sweep;
    const Point3 end{centre.x + R * std::cos(last), centre.y + R * std::sin(last), start.z};
    if (ends == Ends::Halves && R - r >= -kNoLength) {
      // The revolution's end faces are the sections across the path there: the half bodies behind
      // the start and ahead of the end meet them face to face.
      const double travel = sweep > 0 ? kPi / 2 : -kPi / 2;
      if (startNeeded) made.piece(halfBody(made, cutter, start, first + travel + kPi));
      made.piece(halfBody(made, cutter, end, last + travel));
    } else {
      // Whole bodies; also where the section is clipped at the axis, which no half body meets.
      if (startNeeded) made.piece(body(made, cutter, start, length));
      made.piece(body(made, cutter, end, length));
    }
  }
  return made.fused();
}

namespace {

CutRescues rescues;

// The deepest halving: an eighth of the path.
constexpr int kHalvings = 3;

// Makes the cut `piece` (0 to count - 1 of `count` equal parts of the path) needs through
// `sweepOf`, halving a part whose cut fails. Returns false when a part failed at the deepest
// halving, with its error in `failure`.
template <class SweepOf>
bool cutParts(const Group& group, const SweepOf& sweepOf, int piece, int count, int depth,
              std::optional<automation::Error>& failure) {
  try {
    subtractFromGroup(group, sweepOf(piece, count));
    return true;
  } catch (const automation::Error& error) {
    if (!failure) failure = error;
    if (depth == kHalvings) return false;
  }
  return cutParts(group, sweepOf, 2 * piece, 2 * count, depth + 1, failure) &&
         cutParts(group, sweepOf, 2 * piece + 1, 2 * count, depth + 1, failure);
}

// Subtracts `pieces` from `group` one after another; false, with what is left of them deleted, as
// soon as one fails (the pieces before it stay cut).
bool cutInPieces(const Group& group, const std::vector<Solid3d>& pieces) {
  std::size_t next = 0;
  try {
    for (; next < pieces.size(); ++next) subtractFromGroup(group, pieces[next]);
    return true;
  } catch (const automation::Error&) {
    for (; next < pieces.size(); ++next) eraseIfLeft(pieces[next]);
    return false;
  }
}

// `sweepOf(piece, count, ends)` makes the sweep of part `piece` of `count` of the path. Half
// bodies come first: with whole ones, whose surfaces touch the section's prism along its edges, a
// ball end mill's zigzag of 100 moves took 14 times as long and its part would not read back.
// `nearSweep`, when given, makes a sweep of the whole path within a bound of it, tried before the
// halves. `pieces`, when given, makes the pieces of the whole path's sweep, unfused, tried last.
// `endsMatter` false: both kinds of ends make the same solid (a slanted line's), tried once.
template <class SweepOf>
void cutWithHalves(const Group& group, const SweepOf& sweepOf,
                   const std::function<Solid3d()>& nearSweep = {},
                   const std::function<std::vector<Solid3d>()>& pieces = {}, bool endsMatter = true) {
  std::optional<automation::Error> failure;
  for (const Ends ends : {Ends::Halves, Ends::Whole}) {
    if (ends == Ends::Whole && !endsMatter) break;
    try {
      subtractFromGroup(group, sweepOf(0, 1, ends));
      if (ends == Ends::Whole) ++rescues.otherEnds;
      return;
    } catch (const automation::Error& error) {
      if (!failure) failure = error;
    }
  }
  if (nearSweep) {
    try {
      subtractFromGroup(group, nearSweep());
      ++rescues.plungeSteps;
      return;
    } catch (const automation::Error&) {
      // the halves follow, as for any other cut
    }
  }
  const auto halves = [&](int piece, int count) { return sweepOf(piece, count, Ends::Halves); };
  if (cutParts(group, halves, 0, 2, 1, failure) && cutParts(group, halves, 1, 2, 1, failure)) {
    ++rescues.halved;
    return;
  }
  // Cut one after another, the pieces bring the sweep's surfaces to the part a few at a time: the
  // ball's rim, where a ball end mill's sphere meets its shank, is then in no Boolean (Open
  // CASCADE's cuts of a ball's end beside a shank tilted 3.7e-4 rad removed nothing, valid). Each
  // piece is exact, and what the halves cut already each removes once.
  if (pieces && cutInPieces(group, pieces())) {
    ++rescues.inPieces;
    return;
  }
  ++rescues.failed;
  automation::ErrorInfo info = failure->info();
  info.description +=
      std::string(endsMatter ? " (tried as one sweep with whole and with half bodies at its ends, "
                             : " (tried as one sweep, ") +
      (nearSweep ? "as a plunge and a step, " : "") + "in halves down to eighths" +
      (pieces ? ", and piece by piece)" : ")");
  throw automation::Error(info);
}

Point3 between(const Point3& a, const Point3& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

}  // namespace

void cutAlong(const ModelSpace& modelSpace, const Group& group, const Cutter& cutter,
              const StraightCut& cut) {
  const auto sweepOf = [&](int piece, int count, Ends ends) {
    const Point3 from = between(cut.from, cut.to, static_cast<double>(piece) / count);
    const Point3 to = between(cut.from, cut.to, static_cast<double>(piece + 1) / count);
    // A later part starts inside the part before it only when that one was cut: not known here.
    return addStraightSweep(modelSpace, cutter, from, to, cut.topNeeded,
                            piece == 0 ? cut.startNeeded : true, ends);
  };
  std::function<Solid3d()> nearSweep;
  if (allButAPlunge(cut.from, cut.to))
    nearSweep = [&] { return addPlungeAndStep(modelSpace, cutter, cut.from, cut.to); };
  // Only a move along XY has end bodies to choose: a slanted move's sweep or a plunge's is the
  // same solid either way, and a failed try of it can cost minutes.
  const bool endsMatter = std::abs(cut.to.z - cut.from.z) <= kNoLength &&
                          std::hypot(cut.to.x - cut.from.x, cut.to.y - cut.from.y) > kNoLength;
  cutWithHalves(
      group, sweepOf, nearSweep,
      [&] {
        return addStraightSweepPieces(modelSpace, cutter, cut.from, cut.to, cut.topNeeded,
                                      cut.startNeeded);
      },
      endsMatter);
}

void cutAlong(const ModelSpace& modelSpace, const Group& group, const Cutter& cutter,
              const ArcCut& cut) {
  cutWithHalves(group, [&](int piece, int count, Ends ends) {
    const double angle = std::atan2(cut.start.y - cut.centre.y, cut.start.x - cut.centre.x);
    const double radius = std::hypot(cut.start.x - cut.centre.x, cut.start.y - cut.centre.y);
    // A whole turn in parts is parts of one turn.
    const double sweep = std::copysign(std::min(std::abs(cut.sweep), 2 * kPi), cut.sweep);
    const double at = angle + sweep * piece / count;
    const Point3 start{cut.centre.x + radius * std::cos(at), cut.centre.y + radius * std::sin(at),
                       cut.start.z};
    return addArcSweep(modelSpace, cutter, cut.centre, start, sweep / count,
                       piece == 0 ? cut.startNeeded : true, ends);
  });
}

CutRescues cutRescues() { return rescues; }

void subtractFromGroup(const Group& group, const Solid3d& cutter) {
  const int32_t count = group.count().toLong();
  if (count == 1) {
    Solid3d::from(group.item(Variant(int32_t{0}))).boolean(Variant(kSubtraction), cutter.object());
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const Solid3d member = Solid3d::from(group.item(Variant(i)));
    const Variant common = member.checkInterference(cutter.object(), Variant(true));
    if (common.isObject() && common.toObject()) member.boolean(Variant(kSubtraction), common);
  }
  cutter.erase();
}

void cutTurnedDisc(const ModelSpace& modelSpace, const Group& group, double radius, const Point3& centre) {
  if (!(radius > 0) || centre.y <= -radius + kNoLength)
    throw std::invalid_argument("the insert's disc does not reach above the axis");
  Construction made(modelSpace);
  if (centre.y >= radius) {
    made.piece(modelSpace.addRevolvedSolid(made.disc({centre.x, centre.y, 0}, radius).object(), at(0, 0, 0),
                                           at(1, 0, 0), Variant(2 * kPi)));
  } else {
    // Where the circle crosses the axis, and the arc over the top from the right crossing to the
    // left one: π plus twice the angle the centre stands above the axis.
    const double half = std::sqrt(radius * radius - centre.y * centre.y);
    const double angle = kPi + 2 * std::asin(centre.y / radius);
    const Region above = made.region({{centre.x + half, 0, std::tan(angle / 4)}, {centre.x - half, 0}});
    made.piece(modelSpace.addRevolvedSolid(above.object(), at(0, 0, 0), at(1, 0, 0), Variant(2 * kPi)));
  }
  subtractFromGroup(group, made.fused());
}

}  // namespace cad
