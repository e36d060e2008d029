#include "embedded_cad/kernel/slabs.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ElCLib.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <algorithm>
#include <cmath>

#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {
namespace {

// Farthest apart the ends of neighbouring edges of a profile may lie.
constexpr double kJoinGap = 1e-9;

bool alongZ(const gp_Dir& direction) { return direction.IsParallel(gp::DZ(), kAngularTolerance); }
bool acrossZ(const gp_Dir& direction) { return direction.IsNormal(gp::DZ(), kAngularTolerance); }

plane::Point flat(const gp_Pnt& p) { return {p.X(), p.Y()}; }

double distance(const plane::Point& p, const plane::Point& q) {
  return std::hypot(p.x - q.x, p.y - q.y);
}

// The angle an arc turns through, positive counterclockwise.
double sweptAngle(const plane::Edge& arc) {
  const double from = std::atan2(arc.start.y - arc.centre.y, arc.start.x - arc.centre.x);
  const double to = std::atan2(arc.end.y - arc.centre.y, arc.end.x - arc.centre.x);
  double turn = arc.counterClockwise ? to - from : from - to;
  while (turn <= 0.0) turn += kTwoPi;
  while (turn > kTwoPi) turn -= kTwoPi;
  return arc.counterClockwise ? turn : -turn;
}

// Positive for a counterclockwise loop.
double signedArea(const plane::Loop& loop) { return plane::area(plane::Region{{loop}}); }

plane::Loop reversedLoop(const plane::Loop& loop) {
  plane::Loop result(loop.rbegin(), loop.rend());
  for (plane::Edge& edge : result) {
    std::swap(edge.start, edge.end);
    edge.counterClockwise = !edge.counterClockwise;
  }
  return result;
}

// The edge as it runs in its wire, at level `z`: one plane edge, or two for a full circle. None for
// a curve that is not a line or a circle about Z, or that leaves the level.
std::optional<std::vector<plane::Edge>> planeEdges(const TopoDS_Edge& edge, double z) {
  if (BRep_Tool::Degenerated(edge)) return std::nullopt;
  const BRepAdaptor_Curve curve(edge);
  const bool reversed = edge.Orientation() == TopAbs_REVERSED;
  const double first = curve.FirstParameter();
  const double last = curve.LastParameter();
  const gp_Pnt from = curve.Value(reversed ? last : first);
  const gp_Pnt to = curve.Value(reversed ? first : last);
  if (std::abs(from.Z() - z) > kTolerance || std::abs(to.Z() - z) > kTolerance) return std::nullopt;
  plane::Edge piece;
  piece.start = flat(from);
  piece.end = flat(to);
  if (curve.GetType() == GeomAbs_Line) return std::vector<plane::Edge>{piece};
  if (curve.GetType() != GeomAbs_Circle) return std::nullopt;
  const gp_Circ circle = curve.Circle();
  if (!alongZ(circle.Axis().Direction())) return std::nullopt;
  piece.arc = true;
  piece.centre = flat(circle.Location());
  piece.radius = circle.Radius();
  // Parameters grow counterclockwise about the circle's axis.
  piece.counterClockwise = (circle.Axis().Direction().Z() > 0) != reversed;
  if (last - first < kTwoPi - 1e-9) return std::vector<plane::Edge>{piece};
  plane::Edge second = piece;
  const gp_Pnt middle = curve.Value((first + last) / 2.0);
  piece.end = second.start = flat(middle);
  return std::vector<plane::Edge>{piece, second};
}

// The loops of a planar face at level `z`, outer boundaries counterclockwise and holes clockwise
// seen from +Z, whatever way the face and its wires are oriented.
std::optional<plane::Region> profileOf(const TopoDS_Face& face, double z) {
  const TopoDS_Wire outer = BRepTools::OuterWire(face);
  plane::Region region;
  for (TopoDS_Iterator it(face); it.More(); it.Next()) {
    if (it.Value().ShapeType() != TopAbs_WIRE) return std::nullopt;
    const TopoDS_Wire& wire = TopoDS::Wire(it.Value());
    plane::Loop loop;
    for (BRepTools_WireExplorer edges(wire, face); edges.More(); edges.Next()) {
      const auto pieces = planeEdges(edges.Current(), z);
      if (!pieces) return std::nullopt;
      loop.insert(loop.end(), pieces->begin(), pieces->end());
    }
    if (loop.empty()) return std::nullopt;
    for (std::size_t i = 0; i < loop.size(); ++i) {
      // Edges that meet only within a vertex's tolerance (an arc's end 1e-7 off its line, say)
      // are left to the solid Boolean: the plane subtraction would close the gap its own way and
      // measure otherwise.
      if (distance(loop[i].end, loop[(i + 1) % loop.size()].start) > kJoinGap) return std::nullopt;
    }
    const bool isOuter = wire.IsSame(outer);
    if ((signedArea(loop) > 0.0) != isOuter) loop = reversedLoop(loop);
    region.loops.push_back(std::move(loop));
  }
  return region;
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

std::optional<Slab> slabOf(const TopoDS_Shape& shape) {
  TopExp_Explorer solids(shape, TopAbs_SOLID);
  if (!solids.More()) return std::nullopt;
  const TopoDS_Shape solid = solids.Current();
  solids.Next();
  if (solids.More()) return std::nullopt;
  TopExp_Explorer shells(solid, TopAbs_SHELL);
  if (!shells.More() || (shells.Next(), shells.More())) return std::nullopt;

  // The caps: one face at each of two levels. Everything else stands along Z.
  std::vector<std::pair<double, TopoDS_Face>> caps;
  for (TopExp_Explorer it(solid, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    const BRepAdaptor_Surface surface(face, false);
    if (surface.GetType() == GeomAbs_Plane) {
      const gp_Pln plane = surface.Plane();
      if (acrossZ(plane.Axis().Direction())) continue;
      if (!alongZ(plane.Axis().Direction())) return std::nullopt;
      caps.emplace_back(plane.Location().Z(), face);
    } else if (surface.GetType() == GeomAbs_Cylinder) {
      if (!alongZ(surface.Cylinder().Axis().Direction())) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (caps.size() != 2) return std::nullopt;
  std::sort(caps.begin(), caps.end(),
            [](const auto& p, const auto& q) { return p.first < q.first; });
  const double bottom = caps[0].first;
  const double top = caps[1].first;
  if (top - bottom <= kTolerance) return std::nullopt;
  std::optional<plane::Region> profile = profileOf(caps[1].second, top);
  if (!profile) return std::nullopt;
  return Slab{std::move(*profile), bottom, top};
}

TopoDS_Shape solidOf(const Slab& slab) {
  if (slab.profile.loops.empty()) operationFailed("slab", "no profile");
  const plane::Region profile = splitWhereLoopsTouch(slab.profile);
  const plane::Loop* outer = nullptr;
  for (const plane::Loop& loop : profile.loops) {
    if (signedArea(loop) > 0.0) {
      if (outer) operationFailed("slab", "more than one face");
      outer = &loop;
    }
  }
  if (!outer) operationFailed("slab", "no outer boundary");
  const gp_Pln base(gp_Pnt(0.0, 0.0, slab.bottom), gp::DZ());
  VertexPool vertices;
  BRepBuilderAPI_MakeFace face(base, wireOf(segmentsOf(*outer, profile, slab.bottom), vertices), true);
  for (const plane::Loop& loop : profile.loops) {
    if (&loop != outer) face.Add(wireOf(segmentsOf(loop, profile, slab.bottom), vertices));
  }
  if (!face.IsDone()) operationFailed("slab", "cannot make its face");
  const TopoDS_Shape solid =
      BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0.0, 0.0, slab.top - slab.bottom)).Shape();
  if (!BRepCheck_Analyzer(solid).IsValid()) operationFailed("slab", "the solid is not valid");
  return solid;
}

std::optional<SlabCut> cutSlab(const Slab& slab, const Slab& tool) {
  // Levels within the tolerance of the slab's are the slab's: no layer thinner than that.
  const double from = tool.bottom <= slab.bottom + kTolerance ? slab.bottom : tool.bottom;
  const double to = tool.top >= slab.top - kTolerance ? slab.top : tool.top;
  if (to - from <= kTolerance) return SlabCut{true, {}};

  const std::optional<plane::Region> rest = plane::subtract(slab.profile, tool.profile);
  if (!rest) return std::nullopt;
  const double before = plane::area(slab.profile);
  const double after = plane::area(*rest);
  const double slack = 1e-9 * std::max(1.0, before);
  if (!rest->loops.empty() && before - after <= 1e-12 * std::max(1.0, before))
    return SlabCut{true, {}};
  // What the plane subtraction gives must add up: no more than there was, no less than the tool
  // could take, and its faces all of it. Anything else goes the slower way.
  if (after > before + slack || after < before - plane::area(tool.profile) - slack) return std::nullopt;
  std::vector<plane::Region> faces = plane::faces(*rest);
  double facesArea = 0.0;
  for (const plane::Region& face : faces) facesArea += plane::area(face);
  if (std::abs(facesArea - after) > slack) return std::nullopt;

  SlabCut cut;
  std::vector<Slab>& slabs = cut.slabs;
  if (from > slab.bottom) slabs.push_back({slab.profile, slab.bottom, from});
  for (plane::Region& face : faces) slabs.push_back({std::move(face), from, to});
  if (to < slab.top) slabs.push_back({slab.profile, to, slab.top});
  return cut;
}

std::optional<std::vector<Slab>> slabCommon(const Slab& a, const Slab& b) {
  const double from = std::max(a.bottom, b.bottom);
  const double to = std::min(a.top, b.top);
  if (to - from <= kTolerance) return std::vector<Slab>{};
  // What a keeps of b: a less what a keeps outside b.
  const std::optional<plane::Region> outside = plane::subtract(a.profile, b.profile);
  if (!outside) return std::nullopt;
  const std::optional<plane::Region> inside = plane::subtract(a.profile, *outside);
  if (!inside) return std::nullopt;
  // The two parts must add up to a, and the common part can be no larger than either.
  const double whole = plane::area(a.profile), common = plane::area(*inside);
  const double slack = 1e-9 * std::max(1.0, whole);
  if (std::abs(plane::area(*outside) + common - whole) > slack ||
      common > plane::area(b.profile) + slack)
    return std::nullopt;
  std::vector<Slab> slabs;
  for (plane::Region& face : plane::faces(*inside)) slabs.push_back({std::move(face), from, to});
  return slabs;
}

}  // namespace embedded_cad::kernel::detail
