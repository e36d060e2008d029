#include "embedded_cad/kernel/slabs.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Tool.hxx>
#include <ElCLib.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <TopoDS.hxx>
#include <algorithm>
#include <cmath>
#include <optional>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

// Making a slab's Open CASCADE solid, when something asks for it (an export, a picture, a Boolean
// with a tool that is no slab).

namespace embedded_cad::kernel::detail {
namespace {

// The angle an arc turns through, positive counterclockwise.
double sweptAngle(const plane::Edge& arc) {
  const double from = std::atan2(arc.start.y - arc.centre.y, arc.start.x - arc.centre.x);
  const double to = std::atan2(arc.end.y - arc.centre.y, arc.end.x - arc.centre.x);
  double turn = arc.counterClockwise ? to - from : from - to;
  while (turn <= 0.0) turn += kTwoPi;
  while (turn > kTwoPi) turn -= kTwoPi;
  return arc.counterClockwise ? turn : -turn;
}

// Whether the loop is a whole circle that no other loop of the region touches: it is then one
// closed edge from angle 0, the cylinder Open CASCADE makes, one face with its seam. In pieces, the
// merger can run for ever on the cut solids. (Where another loop touches it, that point must stay a
// vertex of both.)
bool loneCircle(const plane::Loop& loop, const plane::Region& region) {
  const plane::Edge& first = loop.front();
  for (const plane::Edge& edge : loop) {
    if (!edge.arc || edge.counterClockwise != first.counterClockwise ||
        distance(edge.centre, first.centre) > kTolerance || std::abs(edge.radius - first.radius) > kTolerance)
      return false;
  }
  for (const plane::Loop& other : region.loops) {
    if (&other == &loop) continue;
    for (const plane::Edge& edge : other) {
      if (std::abs(distance(edge.start, first.centre) - first.radius) <= kTolerance) return false;
    }
  }
  return true;
}

// The loop as curve pieces at level `z`, for wireOf.
std::vector<Segment> segmentsOf(const plane::Loop& loop, const plane::Region& region, double z) {
  if (loneCircle(loop, region)) {
    const plane::Edge& arc = loop.front();
    const gp_Circ circle(gp_Ax2(gp_Pnt(arc.centre.x, arc.centre.y, z), gp::DZ()), arc.radius);
    return {{new Geom_Circle(circle), 0.0, kTwoPi, !arc.counterClockwise}};
  }
  std::vector<Segment> segments;
  for (const plane::Edge& edge : loop) {
    const gp_Pnt from(edge.start.x, edge.start.y, z);
    const gp_Pnt to(edge.end.x, edge.end.y, z);
    if (!edge.arc) {
      const double length = from.Distance(to);
      segments.push_back({new Geom_Line(from, gp_Dir(gp_Vec(from, to))), 0.0, length, false});
      continue;
    }
    const gp_Circ circle(gp_Ax2(gp_Pnt(edge.centre.x, edge.centre.y, z), gp::DZ()), edge.radius);
    // Counterclockwise runs with the circle's parameter; clockwise is the reverse of the arc from
    // the end to the start.
    const gp_Pnt& low = edge.counterClockwise ? from : to;
    const gp_Pnt& high = edge.counterClockwise ? to : from;
    // Ends within the tolerance of angle 0 are at it, so no arc leaves a sliver across it.
    const double nearZero = kTolerance / edge.radius;
    double first = ElCLib::Parameter(circle, low);
    if (first > kTwoPi - nearZero) first -= kTwoPi;
    double last = ElCLib::Parameter(circle, high);
    while (last <= first) last += kTwoPi;
    if (std::abs(last - kTwoPi) < nearZero) last = kTwoPi;
    // An arc across the circle's angle 0 is two edges, as in the cylinders Open CASCADE makes: the
    // merger fails on a cylindrical face across the seam of a whole one stacked on it.
    const Handle(Geom_Curve) curve = new Geom_Circle(circle);
    if (last > kTwoPi && first < kTwoPi) {
      const Segment below{curve, first, kTwoPi, !edge.counterClockwise};
      const Segment above{curve, 0.0, last - kTwoPi, !edge.counterClockwise};
      segments.push_back(edge.counterClockwise ? below : above);
      segments.push_back(edge.counterClockwise ? above : below);
    } else {
      segments.push_back({curve, first, last, !edge.counterClockwise});
    }
  }
  return segments;
}

// Where `point` lies on `edge` strictly between its ends (within kTolerance), else none: the point
// itself for a line's foot, its projection for an arc.
std::optional<plane::Point> touchingPoint(const plane::Edge& edge, const plane::Point& point) {
  if (distance(point, edge.start) <= kTolerance || distance(point, edge.end) <= kTolerance) return std::nullopt;
  if (!edge.arc) {
    const double dx = edge.end.x - edge.start.x, dy = edge.end.y - edge.start.y;
    const double t = ((point.x - edge.start.x) * dx + (point.y - edge.start.y) * dy) / (dx * dx + dy * dy);
    if (t <= 0.0 || t >= 1.0) return std::nullopt;
    const plane::Point foot{edge.start.x + t * dx, edge.start.y + t * dy};
    if (distance(foot, point) > kTolerance) return std::nullopt;
    return point;
  }
  if (std::abs(distance(point, edge.centre) - edge.radius) > kTolerance) return std::nullopt;
  plane::Edge part = edge;
  part.end = point;
  if (std::abs(sweptAngle(part)) >= std::abs(sweptAngle(edge))) return std::nullopt;
  return point;
}

// The region with every edge split where a vertex of another loop touches it, so the face made of it
// has one vertex there: wires that touch between vertices cross for the checker.
plane::Region splitWhereLoopsTouch(const plane::Region& region) {
  plane::Region result;
  for (const plane::Loop& loop : region.loops) {
    plane::Loop split;
    for (const plane::Edge& edge : loop) {
      std::vector<plane::Point> stops;
      for (const plane::Loop& other : region.loops) {
        if (&other == &loop) continue;
        for (const plane::Edge& e : other)
          if (const auto at = touchingPoint(edge, e.start)) stops.push_back(*at);
      }
      // In the order the edge runs through them.
      std::sort(stops.begin(), stops.end(), [&](const plane::Point& p, const plane::Point& q) {
        if (!edge.arc) return distance(edge.start, p) < distance(edge.start, q);
        plane::Edge toP = edge, toQ = edge;
        toP.end = p;
        toQ.end = q;
        return std::abs(sweptAngle(toP)) < std::abs(sweptAngle(toQ));
      });
      plane::Edge piece = edge;
      for (const plane::Point& stop : stops) {
        piece.end = stop;
        split.push_back(piece);
        piece.start = stop;
      }
      piece.end = edge.end;
      split.push_back(piece);
    }
    result.loops.push_back(std::move(split));
  }
  return result;
}

// Where two edges of one loop that do not follow each other touch at a point (a tool's circle
// tangent to the stock's side): none when they do not.
std::optional<plane::Point> touchWithin(const plane::Edge& a, const plane::Edge& b) {
  if (const auto at = touchingPoint(a, b.start)) return at;
  if (const auto at = touchingPoint(b, a.start)) return at;
  if (!a.arc && !b.arc) return std::nullopt;
  plane::Point candidate;
  if (a.arc != b.arc) {
    const plane::Edge& line = a.arc ? b : a;
    const plane::Edge& arc = a.arc ? a : b;
    const double dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
    const double t = ((arc.centre.x - line.start.x) * dx + (arc.centre.y - line.start.y) * dy) / (dx * dx + dy * dy);
    candidate = {line.start.x + t * dx, line.start.y + t * dy};
  } else {
    const double gap = distance(a.centre, b.centre);
    if (gap <= kTolerance) return std::nullopt;
    const double ux = (b.centre.x - a.centre.x) / gap, uy = (b.centre.y - a.centre.y) / gap;
    // Outside each other the point lies towards the other centre; one inside the other, on the
    // side away from the larger's centre.
    const double side = std::abs(gap - (a.radius + b.radius)) <= kTolerance || a.radius > b.radius ? 1.0 : -1.0;
    candidate = {a.centre.x + side * a.radius * ux, a.centre.y + side * a.radius * uy};
  }
  const auto onA = touchingPoint(a, candidate);
  if (!onA || !touchingPoint(b, candidate)) return std::nullopt;
  return onA;
}

}  // namespace

plane::Region partWhereLoopsTouchThemselves(const plane::Region& region) {
  plane::Region result;
  std::vector<plane::Loop> pending(region.loops.begin(), region.loops.end());
  while (!pending.empty()) {
    plane::Loop loop = std::move(pending.back());
    pending.pop_back();
    const std::size_t n = loop.size();
    // Every flat cut parts its layer's loops: only edges whose boxes meet (an arc's its circle's)
    // are looked at closely.
    std::vector<plane::Box> boxes;
    for (const plane::Edge& edge : loop) {
      const double reach = (edge.arc ? edge.radius : 0.0) + kTolerance;
      const plane::Point low = edge.arc ? edge.centre : plane::Point{std::min(edge.start.x, edge.end.x), std::min(edge.start.y, edge.end.y)};
      const plane::Point high = edge.arc ? edge.centre : plane::Point{std::max(edge.start.x, edge.end.x), std::max(edge.start.y, edge.end.y)};
      boxes.push_back({false, low.x - reach, low.y - reach, high.x + reach, high.y + reach});
    }
    const auto meet = [&](std::size_t i, std::size_t j) {
      return boxes[i].xMin <= boxes[j].xMax && boxes[j].xMin <= boxes[i].xMax && boxes[i].yMin <= boxes[j].yMax &&
             boxes[j].yMin <= boxes[i].yMax;
    };
    bool parted = false;
    for (std::size_t i = 0; i < n && !parted; ++i) {
      for (std::size_t j = i + 2; j < n && !parted; ++j) {
        if ((i == 0 && j == n - 1) || !meet(i, j)) continue;
        const std::optional<plane::Point> at = touchWithin(loop[i], loop[j]);
        if (!at) continue;
        // The point made a vertex of both edges; the loop between its two visits is one part, the
        // rest the other.
        plane::Loop through;
        for (std::size_t k = 0; k < n; ++k) {
          const plane::Edge& edge = loop[k];
          if ((k == i || k == j) && distance(edge.start, *at) > kTolerance && distance(edge.end, *at) > kTolerance) {
            plane::Edge first = edge, second = edge;
            first.end = *at;
            second.start = *at;
            through.push_back(first);
            through.push_back(second);
          } else {
            through.push_back(edge);
          }
        }
        std::vector<std::size_t> visits;  // the edges that end at the point
        for (std::size_t k = 0; k < through.size(); ++k)
          if (distance(through[k].end, *at) <= kTolerance) visits.push_back(k);
        if (visits.size() != 2) continue;
        const plane::Loop inner(through.begin() + visits[0] + 1, through.begin() + visits[1] + 1);
        plane::Loop outer(through.begin() + visits[1] + 1, through.end());
        outer.insert(outer.end(), through.begin(), through.begin() + visits[0] + 1);
        if (inner.size() < 2 || outer.size() < 2) continue;
        pending.push_back(std::move(inner));
        pending.push_back(std::move(outer));
        parted = true;
      }
    }
    if (!parted) result.loops.push_back(std::move(loop));
  }
  return result;
}

namespace {

// The vertices of one face: a point where loops touch (a hole touching the outer boundary, a loop
// through one point twice) is one vertex, or the checker sees wires that cross.
class VertexPool {
 public:
  TopoDS_Vertex at(const gp_Pnt& point) {
    for (const auto& [where, vertex] : vertices_)
      if (where.Distance(point) <= kTolerance) return vertex;
    TopoDS_Vertex vertex;
    builder_.MakeVertex(vertex, point, Precision::Confusion());
    vertices_.emplace_back(point, vertex);
    return vertex;
  }
  // Widens the vertex's tolerance to reach `point`, a curve's end snapped onto it.
  void reach(const TopoDS_Vertex& vertex, const gp_Pnt& point) {
    const double gap = BRep_Tool::Pnt(vertex).Distance(point);
    if (gap * 1.5 > BRep_Tool::Tolerance(vertex)) builder_.UpdateVertex(vertex, gap * 1.5);
  }

 private:
  BRep_Builder builder_;
  std::vector<std::pair<gp_Pnt, TopoDS_Vertex>> vertices_;
};

TopoDS_Wire wireOf(const std::vector<Segment>& segments, VertexPool& pool) {
  BRepBuilderAPI_MakeWire wire;
  for (const Segment& piece : segments) {
    Segment s = piece;
    const TopoDS_Vertex from = pool.at(s.start());
    const TopoDS_Vertex to = pool.at(s.end());
    if (s.curve->IsKind(STANDARD_TYPE(Geom_Line))) {
      // Redrawn through its vertices, so neighbouring lines meet exactly.
      const gp_Pnt a = BRep_Tool::Pnt(from), b = BRep_Tool::Pnt(to);
      s = {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b), false};
    }
    const TopoDS_Vertex& atFirst = s.reversed ? to : from;
    const TopoDS_Vertex& atLast = s.reversed ? from : to;
    pool.reach(atFirst, s.curve->Value(s.first));
    pool.reach(atLast, s.curve->Value(s.last));
    BRepBuilderAPI_MakeEdge edge(s.curve, atFirst, atLast, s.first, s.last);
    if (!edge.IsDone()) operationFailed("slab", "cannot make an edge");
    wire.Add(s.reversed ? TopoDS::Edge(edge.Edge().Reversed()) : edge.Edge());
    if (!wire.IsDone()) operationFailed("slab", "edges do not connect");
  }
  return wire.Wire();
}

}  // namespace

namespace {

// The region with every loop that touches another split there, and its one outer loop.
std::pair<plane::Region, std::size_t> withOuterLoop(const plane::Region& face, const char* what) {
  if (face.loops.empty()) operationFailed(what, "no profile");
  plane::Region profile = splitWhereLoopsTouch(face);
  std::optional<std::size_t> outer;
  for (std::size_t i = 0; i < profile.loops.size(); ++i) {
    if (signedArea(profile.loops[i]) > 0.0) {
      if (outer) operationFailed(what, "more than one face");
      outer = i;
    }
  }
  if (!outer) operationFailed(what, "no outer boundary");
  return {std::move(profile), *outer};
}

}  // namespace

TopoDS_Face planeFaceOf(const plane::Region& face, double level, const char* what) {
  const auto [profile, outer] = withOuterLoop(face, what);
  const gp_Pln base(gp_Pnt(0.0, 0.0, level), gp::DZ());
  VertexPool vertices;
  BRepBuilderAPI_MakeFace made(base, wireOf(segmentsOf(profile.loops[outer], profile, level), vertices), true);
  for (std::size_t i = 0; i < profile.loops.size(); ++i) {
    if (i != outer) made.Add(wireOf(segmentsOf(profile.loops[i], profile, level), vertices));
  }
  if (!made.IsDone()) operationFailed(what, "cannot make its face");
  return made.Face();
}

TopoDS_Shape sweptFace(const plane::Region& face, double level, const FaceSweep& sweep, double volumeBound,
                       const char* what) {
  const TopoDS_Shape solid = sweep(planeFaceOf(face, level, what));
  if (BRepCheck_Analyzer(solid).IsValid()) return solid;
  // A hole that touches the outer boundary at a point (a tool's circle tangent to the stock's side)
  // gives a solid whose edge there is shared by four faces, which the checker refuses. The Boolean
  // draws that contact as it draws any other: the outer loop's solid minus the holes'.
  // Named, not bound: the lambda below takes it.
  const std::pair<plane::Region, std::size_t> split = withOuterLoop(face, what);
  const plane::Region& profile = split.first;
  const plane::Loop* const outer = &profile.loops[split.second];
  const gp_Pln base(gp_Pnt(0.0, 0.0, level), gp::DZ());
  if (profile.loops.size() < 2) operationFailed(what, "the solid is not valid");
  const auto solidOfLoop = [&](const plane::Loop& loop) {
    VertexPool own;
    BRepBuilderAPI_MakeFace loopFace(base, wireOf(segmentsOf(loop, profile, level), own), true);
    if (!loopFace.IsDone()) operationFailed(what, "cannot make its face");
    return sweep(loopFace.Face());
  };
  TopoDS_Shape rest = solidOfLoop(*outer);
  for (const plane::Loop& loop : profile.loops) {
    if (&loop == outer) continue;
    plane::Loop reversed;
    for (auto edge = loop.rbegin(); edge != loop.rend(); ++edge) {
      plane::Edge back = *edge;
      std::swap(back.start, back.end);
      back.counterClockwise = !back.counterClockwise;
      reversed.push_back(back);
    }
    rest = checkedBoolean(what, rest, solidOfLoop(reversed), BOPAlgo_CUT);
  }
  requireValidSolid(what, rest);
  if (std::abs(volume(rest) - volumeBound) > 1e-6 * std::max(1.0, volumeBound))
    operationFailed(what, "the solid is not valid");
  return rest;
}

TopoDS_Shape solidOf(const Slab& slab) {
  const gp_Vec height(0.0, 0.0, slab.top - slab.bottom);
  return sweptFace(
      slab.profile, slab.bottom, [&](const TopoDS_Face& face) { return BRepPrimAPI_MakePrism(face, height).Shape(); },
      slab.volume(), "slab");
}

}  // namespace embedded_cad::kernel::detail
