#include "embedded_cad/kernel/curves.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace detail {
namespace {

// The swept angle of an arc, in (0, 2π).
double arcSweep(const ArcCurve& arc) {
  double sweep = std::fmod(arc.endAngle - arc.startAngle, kTwoPi);
  if (sweep < 0.0) sweep += kTwoPi;
  return sweep;
}

struct PolylineSpan {
  gp_XY from;
  gp_XY to;
  double bulge = 0.0;
};

bool polylineClosed(const PolylineCurve& polyline) {
  const auto& v = polyline.vertices;
  return v.size() >= 3 && (v.back() - v.front()).Modulus() <= kTolerance;
}

// The polyline's non-degenerate spans; consecutive spans share their end points exactly, and a
// closed polyline ends exactly on its first vertex.
std::vector<PolylineSpan> polylineSpans(const PolylineCurve& polyline) {
  const auto& v = polyline.vertices;
  const bool closed = polylineClosed(polyline);
  std::vector<PolylineSpan> spans;
  gp_XY current = v.empty() ? gp_XY() : v.front();
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    gp_XY next = (closed && i + 2 == v.size()) ? v.front() : v[i + 1];
    if ((next - current).Modulus() <= kTolerance) continue;
    spans.push_back({current, next, i < polyline.bulges.size() ? polyline.bulges[i] : 0.0});
    current = next;
  }
  return spans;
}

void validateGeometry(const LineCurve& line) {
  if (!finite(line.start) || !finite(line.end) || line.start.Distance(line.end) <= kTolerance) {
    invalidInput();
  }
}

void validateGeometry(const ArcCurve& arc) {
  if (!finite(arc.centre) || !std::isfinite(arc.radius) || !std::isfinite(arc.startAngle) ||
      !std::isfinite(arc.endAngle) || arc.radius <= 0.0) {
    invalidInput();
  }
  // Equal angles (or a full turn apart) would be a zero-length arc: refused rather than read as a
  // circle.
  if (2.0 * arc.radius * std::sin(arcSweep(arc) / 2.0) <= kTolerance) invalidInput();
}

void validateGeometry(const CircleCurve& circle) {
  if (!finite(circle.centre) || !std::isfinite(circle.radius) || circle.radius <= 0.0)
    invalidInput();
}

void validateGeometry(const PolylineCurve& polyline) {
  if (polyline.vertices.size() < 2 || !std::isfinite(polyline.elevation)) invalidInput();
  for (const gp_XY& v : polyline.vertices) {
    if (!std::isfinite(v.X()) || !std::isfinite(v.Y())) invalidInput();
  }
  for (double b : polyline.bulges) {
    if (!std::isfinite(b)) invalidInput();
  }
  if (polylineSpans(polyline).empty()) invalidInput();
  // An arc of more than half a turn spans its diameter: a bulge so large that the circle leaves the
  // modelling range on a short chord would make geometry no measure can trust.
  for (const PolylineSpan& span : polylineSpans(polyline)) {
    const double theta = 4.0 * std::atan(std::abs(span.bulge));
    const double radius = (span.to - span.from).Modulus() / (2.0 * std::sin(theta / 2.0));
    if (theta > std::numbers::pi && !(radius <= kModelRange)) invalidInput();
  }
}

void validatePlacement(const gp_Trsf& placement) {
  // Only rigid motions keep curve parameters and plane normals meaningful.
  if (std::abs(placement.ScaleFactor() - 1.0) > 1e-9) invalidInput();
}

std::vector<Segment> segmentsOf(const LineCurve& line) {
  const double length = line.start.Distance(line.end);
  return {{new Geom_Line(line.start, gp_Dir(gp_Vec(line.start, line.end))), 0.0, length}};
}

std::vector<Segment> segmentsOf(const ArcCurve& arc) {
  Handle(Geom_Circle) circle = new Geom_Circle(gp_Ax2(arc.centre, gp::DZ(), gp::DX()), arc.radius);
  return {{circle, arc.startAngle, arc.startAngle + arcSweep(arc)}};
}

std::vector<Segment> segmentsOf(const CircleCurve& c) {
  return {{new Geom_Circle(gp_Ax2(c.centre, gp::DZ(), gp::DX()), c.radius), 0.0, kTwoPi}};
}

std::vector<Segment> segmentsOf(const PolylineCurve& polyline) {
  std::vector<Segment> segments;
  const double z = polyline.elevation;
  for (const PolylineSpan& span : polylineSpans(polyline)) {
    const gp_Pnt p0(span.from.X(), span.from.Y(), z);
    const gp_Pnt p1(span.to.X(), span.to.Y(), z);
    const double length = p0.Distance(p1);
    // An arc that never leaves its chord by more than the coincidence tolerance is the chord (its
    // sagitta is bulge × length / 2). Below that its included angle can fall under the parameter
    // resolution, and no edge could be made of it.
    if (std::abs(span.bulge) * length / 2.0 <= kTolerance) {
      segments.push_back({new Geom_Line(p0, gp_Dir(gp_Vec(p0, p1))), 0.0, length});
      continue;
    }
    // Included angle θ = 4·atan(bulge); the centre lies on the chord's bisector, to the left of the
    // chord for a counterclockwise arc, at r·cos(θ/2) (negative past a half turn, which moves it
    // across).
    const double theta = 4.0 * std::atan(std::abs(span.bulge));
    const double radius = length / (2.0 * std::sin(theta / 2.0));
    const double offset = radius * std::cos(theta / 2.0) * (span.bulge > 0.0 ? 1.0 : -1.0);
    const gp_XY chord = (span.to - span.from) / length;
    const gp_XY left(-chord.Y(), chord.X());
    const gp_XY centre2d = (span.from + span.to) / 2.0 + left * offset;
    const gp_Pnt centre(centre2d.X(), centre2d.Y(), z);
    const gp_Dir axis = span.bulge > 0.0 ? gp::DZ() : -gp::DZ();
    const gp_Dir xAxis(gp_Vec(centre, p0));
    segments.push_back({new Geom_Circle(gp_Ax2(centre, axis, xAxis), radius), 0.0, theta});
  }
  return segments;
}

gp_Pnt localStart(const CurveGeometry& geometry) {
  return std::visit(
      [](const auto& g) -> gp_Pnt {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, LineCurve>) {
          return g.start;
        } else if constexpr (std::is_same_v<G, ArcCurve>) {
          return g.centre.Translated(gp_Vec(std::cos(g.startAngle), std::sin(g.startAngle), 0.0) *
                                     g.radius);
        } else if constexpr (std::is_same_v<G, CircleCurve>) {
          return g.centre.Translated(gp_Vec(g.radius, 0.0, 0.0));
        } else {
          return gp_Pnt(g.vertices.front().X(), g.vertices.front().Y(), g.elevation);
        }
      },
      geometry);
}

gp_Pnt localEnd(const CurveGeometry& geometry) {
  return std::visit(
      [&](const auto& g) -> gp_Pnt {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, LineCurve>) {
          return g.end;
        } else if constexpr (std::is_same_v<G, ArcCurve>) {
          return g.centre.Translated(gp_Vec(std::cos(g.endAngle), std::sin(g.endAngle), 0.0) *
                                     g.radius);
        } else if constexpr (std::is_same_v<G, CircleCurve>) {
          return localStart(geometry);
        } else {
          if (polylineClosed(g)) return localStart(geometry);
          return gp_Pnt(g.vertices.back().X(), g.vertices.back().Y(), g.elevation);
        }
      },
      geometry);
}

}  // namespace

Handle(Geom_Curve) placed(const Handle(Geom_Curve) & curve, const gp_Trsf& placement) {
  if (placement.Form() == gp_Identity) return curve;
  return Handle(Geom_Curve)::DownCast(curve->Transformed(placement));
}

void validate(const Curve& curve) {
  validatePlacement(curve.placement);
  std::visit([](const auto& g) { validateGeometry(g); }, curve.geometry);
}

// The curve's pieces in world coordinates, from its start to its end.
std::vector<Segment> segmentsOf(const Curve& curve) {
  validate(curve);
  std::vector<Segment> segments =
      std::visit([](const auto& g) { return segmentsOf(g); }, curve.geometry);
  for (Segment& s : segments) s.curve = placed(s.curve, curve.placement);
  return segments;
}

// One wire through the segments in order, with one shared vertex per junction so the wire is
// connected although neighbouring ends may differ by up to kTolerance.
TopoDS_Wire wireOf(const std::vector<Segment>& segments, bool closed) {
  BRep_Builder builder;
  auto vertexAt = [&](const gp_Pnt& point, double gap) {
    TopoDS_Vertex vertex;
    builder.MakeVertex(vertex, point, std::max(Precision::Confusion(), 2.0 * gap));
    return vertex;
  };
  const std::size_t n = segments.size();
  std::vector<TopoDS_Vertex> vertices;
  vertices.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const gp_Pnt start = segments[i].start();
    const double gap = i > 0 ? start.Distance(segments[i - 1].end())
                             : (closed ? start.Distance(segments[n - 1].end()) : 0.0);
    vertices.push_back(vertexAt(start, gap));
  }
  vertices.push_back(closed ? vertices.front() : vertexAt(segments[n - 1].end(), 0.0));

  BRepBuilderAPI_MakeWire wire;
  for (std::size_t i = 0; i < n; ++i) {
    Segment s = segments[i];
    // A straight piece is redrawn through the junction points so joined lines meet exactly.
    if (s.curve->IsKind(STANDARD_TYPE(Geom_Line))) {
      const gp_Pnt from = BRep_Tool::Pnt(vertices[i]);
      const gp_Pnt to = BRep_Tool::Pnt(vertices[i + 1]);
      if (from.Distance(to) > Precision::Confusion()) {
        s = {new Geom_Line(from, gp_Dir(gp_Vec(from, to))), 0.0, from.Distance(to), false};
      }
    }
    const TopoDS_Vertex& atFirst = s.reversed ? vertices[i + 1] : vertices[i];
    const TopoDS_Vertex& atLast = s.reversed ? vertices[i] : vertices[i + 1];
    BRepBuilderAPI_MakeEdge edge(s.curve, atFirst, atLast, s.first, s.last);
    if (!edge.IsDone()) operationFailed("curve", "cannot make an edge");
    wire.Add(s.reversed ? TopoDS::Edge(edge.Edge().Reversed()) : edge.Edge());
    if (!wire.IsDone()) operationFailed("curve", "edges do not connect");
  }
  return wire.Wire();
}

}  // namespace detail

using namespace detail;

void validateCurve(const Curve& curve) {
  protect("curve", [&] { validate(curve); });
}

TopoDS_Wire curveWire(const Curve& curve) {
  return protect("curve", [&] { return wireOf(segmentsOf(curve), curveIsClosed(curve)); });
}

gp_Pnt curveStartPoint(const Curve& curve) {
  validateCurve(curve);
  return localStart(curve.geometry).Transformed(curve.placement);
}

gp_Pnt curveEndPoint(const Curve& curve) {
  validateCurve(curve);
  return localEnd(curve.geometry).Transformed(curve.placement);
}

std::optional<gp_Dir> curveNormal(const Curve& curve) {
  if (std::holds_alternative<LineCurve>(curve.geometry)) return std::nullopt;
  return gp::DZ().Transformed(curve.placement);
}

bool curveIsClosed(const Curve& curve) {
  if (std::holds_alternative<CircleCurve>(curve.geometry)) return true;
  if (const auto* polyline = std::get_if<PolylineCurve>(&curve.geometry))
    return polylineClosed(*polyline);
  return false;
}

}  // namespace embedded_cad::kernel
