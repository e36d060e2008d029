#include "embedded_cad/kernel/geometry.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_BooleanOperation.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepLib_FindSurface.hxx>
#include <BRepOffsetAPI_MakePipe.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ElCLib.hxx>
#include <GProp_GProps.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <OSD.hxx>
#include <Precision.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <Standard_ErrorHandler.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <algorithm>
#include <cmath>
#include <gp_Ax3.hxx>
#include <gp_Circ.hxx>
#include <gp_Lin.hxx>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

#include "embedded_cad/kernel/kernel_error.h"

namespace embedded_cad::kernel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Revolutions this close to a full turn are snapped to one: the sweep only closes at exactly 2π.
constexpr double kFullTurnSlack = 1e-3;
// A crossing of the axis no deeper than this fraction of the profile's size is a rounding sliver.
constexpr double kSliverFraction = 1e-5;
// Below this a common volume is a touching contact, not an interference.
constexpr double kVolumeEpsilon = 1e-9;
// Parallel directions, for normals and planes.
constexpr double kAngularTolerance = 1e-9;

[[noreturn]] void invalidInput(const std::string& detail = {}) {
  throw KernelError(detail.empty() ? "Invalid input" : "Invalid input: " + detail);
}

[[noreturn]] void operationFailed(const char* what, const std::string& detail) {
  throw KernelError(std::string("Modeling operation failed: ") + what + ": " + detail);
}

// Every entry point goes through here: signal handlers installed, Open CASCADE faults and
// exceptions turned into KernelError by `guarded`.
template <class Operation>
auto protect(const char* what, Operation&& operation) -> decltype(operation()) {
  initialise();
  return guarded(what, [&]() -> decltype(operation()) {
    OCC_CATCH_SIGNALS
    return operation();
  });
}

// A size Open CASCADE can model: it takes values from 2e100 on as infinite.
bool modelableSize(double size) {
  return std::isfinite(size) && size > 0.0 && size < Precision::Infinite();
}

bool finite(const gp_Pnt& p) {
  return std::isfinite(p.X()) && std::isfinite(p.Y()) && std::isfinite(p.Z());
}

// A placement composed of finite motions can still overflow (two moves by 1e308); refusing it
// keeps infinite and NaN coordinates out of every later measurement.
void requireFinite(const gp_Trsf& placement) {
  bool ok = finite(gp_Pnt(placement.TranslationPart()));
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= 3; ++column) ok = ok && std::isfinite(placement.Value(row, column));
  }
  if (!ok) invalidInput();
}

TopoDS_Compound emptyCompound() {
  TopoDS_Compound compound;
  BRep_Builder().MakeCompound(compound);
  return compound;
}

bool hasFaces(const TopoDS_Shape& shape) {
  return !shape.IsNull() && TopExp_Explorer(shape, TopAbs_FACE).More();
}

// ---------------------------------------------------------------------------------------------------------
// Curves as pieces of Geom curves, placement applied.

struct Segment {
  Handle(Geom_Curve) curve;
  double first = 0.0;
  double last = 0.0;
  bool reversed = false;  // traversed from `last` to `first`

  gp_Pnt start() const { return curve->Value(reversed ? last : first); }
  gp_Pnt end() const { return curve->Value(reversed ? first : last); }
};

Handle(Geom_Curve) placed(const Handle(Geom_Curve) & curve, const gp_Trsf& placement) {
  if (placement.Form() == gp_Identity) return curve;
  return Handle(Geom_Curve)::DownCast(curve->Transformed(placement));
}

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

// ---------------------------------------------------------------------------------------------------------
// Faces.

gp_Dir faceNormal(const TopoDS_Face& face) {
  BRepAdaptor_Surface surface(face, false);
  gp_Dir normal = surface.Plane().Axis().Direction();
  if (!surface.Plane().Direct()) normal.Reverse();
  if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
  return normal;
}

// The faces of `shape` as a region shape facing `normal`: one face alone, else a compound (maybe
// empty).
TopoDS_Shape facesAlong(const TopoDS_Shape& shape, const gp_Dir& normal) {
  std::vector<TopoDS_Face> faces;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    TopoDS_Face face = TopoDS::Face(it.Current());
    if (BRepAdaptor_Surface(face, false).GetType() != GeomAbs_Plane) {
      operationFailed("region", "a face is not planar");
    }
    if (faceNormal(face).Dot(normal) < 0.0) face.Reverse();
    faces.push_back(face);
  }
  if (faces.size() == 1) return faces.front();
  TopoDS_Compound compound = emptyCompound();
  BRep_Builder builder;
  for (const TopoDS_Face& face : faces) builder.Add(compound, face);
  return compound;
}

TopoDS_Shape unified(const TopoDS_Shape& shape) {
  ShapeUpgrade_UnifySameDomain unify(shape, true, true, false);
  unify.Build();
  return unify.Shape();
}

double faceArea(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(shape, props);
  return props.Mass();
}

// A loop: the curves it runs through, in order, each forward or reversed.
struct LoopPiece {
  std::size_t curve = 0;
  bool reversed = false;
};

struct OpenCurve {
  std::size_t curve = 0;
  gp_Pnt start;
  gp_Pnt end;
};

// Depth-first search for a chain of unused open curves from `at` back to `origin`. Backtracks so a
// dangling curve met on the way does not hide a loop behind it; `budget` bounds the search on
// pathological input.
bool closeLoop(const std::vector<OpenCurve>& open, std::vector<bool>& used, const gp_Pnt& origin,
               const gp_Pnt& at, std::vector<LoopPiece>& chain, long& budget) {
  if (!chain.empty() && at.Distance(origin) <= kTolerance) return true;
  if (--budget < 0) return false;
  for (std::size_t j = 0; j < open.size(); ++j) {
    if (used[j]) continue;
    for (bool reversed : {false, true}) {
      const gp_Pnt& from = reversed ? open[j].end : open[j].start;
      const gp_Pnt& to = reversed ? open[j].start : open[j].end;
      if (from.Distance(at) > kTolerance) continue;
      used[j] = true;
      chain.push_back({open[j].curve, reversed});
      if (closeLoop(open, used, origin, to, chain, budget)) return true;
      chain.pop_back();
      used[j] = false;
    }
  }
  return false;
}

std::vector<std::vector<LoopPiece>> findLoops(const std::vector<Curve>& curves) {
  std::vector<std::vector<LoopPiece>> loops;
  std::vector<OpenCurve> open;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    if (curveIsClosed(curves[i])) {
      loops.push_back({{i, false}});
    } else {
      open.push_back({i, curveStartPoint(curves[i]), curveEndPoint(curves[i])});
    }
  }
  std::vector<bool> used(open.size(), false);
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    std::vector<LoopPiece> chain{{open[i].curve, false}};
    long budget = 100000;
    // The search is exhaustive, so a curve that closes no loop from here is in none: it stays used.
    if (closeLoop(open, used, open[i].start, open[i].end, chain, budget))
      loops.push_back(std::move(chain));
  }
  return loops;
}

// The region normal of a loop: the first curve (in input order) that has a plane normal gives it;
// for lines alone, the loop plane's normal with its first non-zero (Z, Y, X) component made
// positive.
gp_Dir loopNormal(const std::vector<Curve>& curves, const std::vector<LoopPiece>& loop,
                  const gp_Dir& planeNormal) {
  std::optional<std::size_t> first;
  for (const LoopPiece& piece : loop) {
    if (curveNormal(curves[piece.curve]) && (!first || piece.curve < *first)) first = piece.curve;
  }
  if (first) {
    const gp_Dir normal = *curveNormal(curves[*first]);
    if (!normal.IsParallel(planeNormal, 1e-6)) invalidInput();
    return normal;
  }
  for (double component : {planeNormal.Z(), planeNormal.Y(), planeNormal.X()}) {
    if (std::abs(component) > 1e-12) return component > 0.0 ? planeNormal : planeNormal.Reversed();
  }
  return planeNormal;
}

Region regionOfLoop(const std::vector<Curve>& curves, const std::vector<LoopPiece>& loop) {
  std::vector<Segment> segments;
  for (const LoopPiece& piece : loop) {
    std::vector<Segment> own = segmentsOf(curves[piece.curve]);
    if (piece.reversed) {
      std::reverse(own.begin(), own.end());
      for (Segment& s : own) s.reversed = !s.reversed;
    }
    segments.insert(segments.end(), own.begin(), own.end());
  }
  const TopoDS_Wire wire = wireOf(segments, true);

  BRepLib_FindSurface find(wire, kTolerance, true);
  Handle(Geom_Plane) found = find.Found() ? Handle(Geom_Plane)::DownCast(find.Surface()) : nullptr;
  if (found.IsNull()) invalidInput();  // not planar, or degenerate
  gp_Pln foundPlane = found->Pln();
  foundPlane.Transform(find.Location().Transformation());
  const gp_Dir normal = loopNormal(curves, loop, foundPlane.Axis().Direction());
  const gp_Pln plane(gp_Ax3(foundPlane.Location(), normal));

  // Inside = true orients the wire to bound the finite side, whichever way the loop ran.
  BRepBuilderAPI_MakeFace make(plane, wire, true);
  if (!make.IsDone()) invalidInput();
  const TopoDS_Face face = make.Face();
  // The checker reports a wire that crosses itself; a zero-area loop is refused with it.
  if (!BRepCheck_Analyzer(face).IsValid() || faceArea(face) <= kTolerance * kTolerance)
    invalidInput();
  return {facesAlong(face, normal), plane};
}

// Rebuilds a clipped profile with every edge that lies within `limit` of the axis replaced by the
// axis segment between its ends. The clipping Boolean keeps such an edge, its tolerance raised to
// cover the sliver, and a tolerant edge along the axis revolves into an invalid solid.
TopoDS_Shape snappedToAxis(const TopoDS_Shape& profile, const gp_Ax1& axis, const gp_Pln& plane,
                           double limit) {
  const gp_Lin line(axis);
  TopoDS_Compound result = emptyCompound();
  BRep_Builder builder;
  for (TopExp_Explorer faces(profile, TopAbs_FACE); faces.More(); faces.Next()) {
    const TopoDS_Face face = TopoDS::Face(faces.Current());
    const TopoDS_Wire outer = BRepTools::OuterWire(face);
    std::vector<TopoDS_Wire> wires{outer};
    for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
      if (!it.Current().IsSame(outer)) wires.push_back(TopoDS::Wire(it.Current()));
    }
    std::optional<BRepBuilderAPI_MakeFace> make;
    for (const TopoDS_Wire& wire : wires) {
      std::vector<Segment> segments;
      for (BRepTools_WireExplorer edges(wire, face); edges.More(); edges.Next()) {
        TopLoc_Location location;
        double first = 0.0, last = 0.0;
        Handle(Geom_Curve) curve = BRep_Tool::Curve(edges.Current(), location, first, last);
        if (curve.IsNull()) continue;  // degenerate
        curve = placed(curve, location.Transformation());
        Segment segment{curve, first, last, edges.Orientation() == TopAbs_REVERSED};
        bool onAxis = true;
        for (int i = 0; i <= 8 && onAxis; ++i) {
          onAxis = line.Distance(curve->Value(first + (last - first) * i / 8.0)) <= limit;
        }
        if (onAxis) {
          const gp_Pnt from = ElCLib::Value(ElCLib::Parameter(line, segment.start()), line);
          const gp_Pnt to = ElCLib::Value(ElCLib::Parameter(line, segment.end()), line);
          if (from.Distance(to) <= kTolerance) continue;
          segment = {new Geom_Line(from, gp_Dir(gp_Vec(from, to))), 0.0, from.Distance(to), false};
        }
        segments.push_back(segment);
      }
      if (segments.size() < 2) continue;
      const TopoDS_Wire rebuilt = wireOf(segments, true);
      if (!make) {
        make.emplace(plane, rebuilt, true);
      } else {
        make->Add(rebuilt);
      }
      if (!make->IsDone()) operationFailed("revolution", "cannot rebuild the clipped profile");
    }
    if (!make) continue;
    ShapeFix_Face fix(make->Face());
    fix.FixOrientation();
    builder.Add(result, fix.Face());
  }
  return facesAlong(result, plane.Axis().Direction());
}

bool coplanar(const gp_Pln& a, const gp_Pln& b) {
  return a.Axis().Direction().IsParallel(b.Axis().Direction(), kAngularTolerance) &&
         a.Distance(b.Location()) <= kTolerance;
}

BOPAlgo_Operation bopOf(BooleanOperation operation) {
  switch (operation) {
    case BooleanOperation::kUnion:
      return BOPAlgo_FUSE;
    case BooleanOperation::kIntersection:
      return BOPAlgo_COMMON;
    case BooleanOperation::kSubtraction:
      return BOPAlgo_CUT;
  }
  invalidInput();
}

// Runs one Open CASCADE Boolean, history off and inputs untouched.
TopoDS_Shape plainBoolean(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                          BOPAlgo_Operation operation) {
  TopTools_ListOfShape arguments, tools;
  arguments.Append(a);
  tools.Append(b);
  BRepAlgoAPI_BooleanOperation bop;
  bop.SetArguments(arguments);
  bop.SetTools(tools);
  bop.SetOperation(operation);
  bop.SetToFillHistory(false);
  bop.SetNonDestructive(true);
  bop.Build();
  if (!bop.IsDone() || bop.HasErrors()) operationFailed(what, "Open CASCADE could not compute it");
  return bop.Shape();
}

Bnd_Box looseBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  if (!shape.IsNull()) BRepBndLib::Add(shape, box, false);
  return box;
}

bool boxesMeet(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  const Bnd_Box boxA = looseBox(a);
  const Bnd_Box boxB = looseBox(b);
  return !boxA.IsVoid() && !boxB.IsVoid() && !boxA.IsOut(boxB);
}

TopoDS_Shape orEmpty(const TopoDS_Shape& shape) { return shape.IsNull() ? emptyCompound() : shape; }

void requireValidSolid(const char* what, const TopoDS_Shape& shape) {
  if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_SOLID).More() ||
      !BRepCheck_Analyzer(shape).IsValid()) {
    operationFailed(what, "the result is not a valid solid");
  }
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { OSD::SetSignal(Standard_False); });
}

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

std::vector<Region> regionsFromCurves(const std::vector<Curve>& curves) {
  return protect("region", [&] {
    for (const Curve& curve : curves) validate(curve);
    const auto loops = findLoops(curves);
    if (loops.empty()) throw KernelError("No closed loop");
    std::vector<std::pair<double, Region>> regions;
    for (const auto& loop : loops) {
      Region region = regionOfLoop(curves, loop);
      regions.emplace_back(faceArea(region.shape), std::move(region));
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<Region> result;
    for (auto& entry : regions) result.push_back(std::move(entry.second));
    return result;
  });
}

BooleanOperation booleanOperationFromCode(int code) {
  if (code < 0 || code > 2) invalidInput();
  return static_cast<BooleanOperation>(code);
}

Region regionBoolean(const Region& a, const Region& b, BooleanOperation operation) {
  return protect("region Boolean", [&] {
    if (!coplanar(a.plane, b.plane)) invalidInput();
    const gp_Dir normal = a.plane.Axis().Direction();
    // The tool is turned to face the same way so the planar Boolean sees consistent faces.
    const TopoDS_Shape tool =
        normal.Dot(b.plane.Axis().Direction()) < 0.0 ? b.shape.Reversed() : b.shape;
    const bool aHas = hasFaces(a.shape);
    const bool bHas = hasFaces(tool);
    TopoDS_Shape result;
    if (!aHas || !bHas) {
      const bool keepA = operation != BooleanOperation::kIntersection && aHas;
      const bool takeB = operation == BooleanOperation::kUnion && bHas;
      result = keepA ? a.shape : (takeB ? tool : TopoDS_Shape(emptyCompound()));
    } else {
      result = unified(plainBoolean("region Boolean", a.shape, tool, bopOf(operation)));
    }
    return Region{facesAlong(result, normal), a.plane};
  });
}

TopoDS_Shape extrude(const Region& region, double height) {
  return protect("extrusion", [&] {
    if (!modelableSize(std::abs(height)) || std::abs(height) < kTolerance || !hasFaces(region.shape))
      invalidInput();
    BRepPrimAPI_MakePrism prism(region.shape, gp_Vec(region.plane.Axis().Direction()) * height);
    if (!prism.IsDone()) operationFailed("extrusion", "Open CASCADE could not extrude the region");
    requireValidSolid("extrusion", prism.Shape());
    return prism.Shape();
  });
}

TopoDS_Shape sweep(const Region& region, const Curve& path) {
  return protect("sweep", [&] {
    if (!hasFaces(region.shape)) invalidInput();
    const std::vector<Segment> segments = segmentsOf(path);
    if (segments.size() == 1 && segments.front().curve->IsKind(STANDARD_TYPE(Geom_Line))) {
      // Along one straight piece the sweep is the translation of the profile: a prism is the same
      // solid, with exact planes and cylinders where a pipe would approximate its swept arcs.
      BRepPrimAPI_MakePrism prism(region.shape, gp_Vec(segments.front().start(), segments.front().end()));
      if (!prism.IsDone()) operationFailed("sweep", "Open CASCADE could not sweep the region along the path");
      requireValidSolid("sweep", prism.Shape());
      return prism.Shape();
    }
    const TopoDS_Wire spine = wireOf(segments, curveIsClosed(path));
    BRepOffsetAPI_MakePipe pipe(spine, region.shape);
    pipe.Build();
    if (!pipe.IsDone())
      operationFailed("sweep", "Open CASCADE could not sweep the region along the path");
    requireValidSolid("sweep", pipe.Shape());
    return pipe.Shape();
  });
}

TopoDS_Shape revolve(const Region& region, const gp_Pnt& axisPoint, const gp_Vec& axisDirection,
                     double angle) {
  return protect("revolution", [&] {
    if (!std::isfinite(angle) || std::abs(angle) < 1e-9 || !finite(axisPoint) ||
        axisDirection.Magnitude() <= 1e-12 || !hasFaces(region.shape)) {
      invalidInput();
    }
    const gp_Dir normal = region.plane.Axis().Direction();
    // A negative angle about d is the same turn as a positive one about −d.
    const gp_Dir direction = angle > 0.0 ? gp_Dir(axisDirection) : -gp_Dir(axisDirection);
    const double turn = std::abs(angle);
    TopoDS_Shape profile = region.shape;

    const bool axisInPlane = std::abs(direction.Dot(normal)) < kAngularTolerance &&
                             region.plane.Distance(axisPoint) <= kTolerance;
    if (axisInPlane) {
      // Measure the profile in a frame with X along the axis and Y across it, within the plane.
      const gp_Ax3 frame(axisPoint, normal, direction);
      gp_Trsf toFrame;
      toFrame.SetTransformation(frame);
      const BoundingBox local = boundingBox(profile.Moved(TopLoc_Location(toFrame)));
      const double below = -local.min.Y();
      const double above = local.max.Y();
      if (below > Precision::Confusion() && above > Precision::Confusion()) {
        const double size = std::max(local.max.X() - local.min.X(), above + below);
        if (std::min(below, above) > kSliverFraction * size)
          invalidInput("profile crosses the axis");
        // A rounding sliver across the axis: keep the profile's side by a common with that half
        // plane.
        const double margin = size + 1.0;
        const double vMin = above >= below ? 0.0 : -below - margin;
        const double vMax = above >= below ? above + margin : 0.0;
        const TopoDS_Face halfPlane = BRepBuilderAPI_MakeFace(gp_Pln(frame), local.min.X() - margin,
                                                              local.max.X() + margin, vMin, vMax);
        profile = unified(plainBoolean("revolution", profile, halfPlane, BOPAlgo_COMMON));
        profile = snappedToAxis(profile, gp_Ax1(axisPoint, direction), region.plane,
                                std::min(below, above) * 2.0 + Precision::Confusion());
        if (!hasFaces(profile)) invalidInput("profile crosses the axis");
      }
    } else if (std::abs(direction.Dot(normal)) >= kAngularTolerance) {
      // The axis pierces the plane: it crosses the profile when the piercing point is inside a
      // face.
      const gp_Vec toPlane(axisPoint, region.plane.Location());
      const double along = toPlane.Dot(gp_Vec(normal)) / gp_Vec(direction).Dot(gp_Vec(normal));
      const gp_Pnt pierce = axisPoint.Translated(gp_Vec(direction) * along);
      for (TopExp_Explorer it(profile, TopAbs_FACE); it.More(); it.Next()) {
        if (BRepClass_FaceClassifier(TopoDS::Face(it.Current()), pierce, kTolerance).State() ==
            TopAbs_IN) {
          invalidInput("profile crosses the axis");
        }
      }
    }

    const gp_Ax1 axis(axisPoint, direction);
    // BRepSweep_Revol closes only at exactly 2π, so near-full turns use the full-turn constructor.
    std::optional<BRepPrimAPI_MakeRevol> revol;
    if (turn >= kTwoPi - kFullTurnSlack) {
      revol.emplace(profile, axis);
    } else {
      revol.emplace(profile, axis, turn);
    }
    if (!revol->IsDone())
      operationFailed("revolution", "Open CASCADE could not revolve the region");
    requireValidSolid("revolution", revol->Shape());
    return revol->Shape();
  });
}

TopoDS_Shape cylinder(const gp_Pnt& centre, double radius, double height) {
  return protect("cylinder", [&] {
    if (!finite(centre) || !modelableSize(radius) || !modelableSize(height)) invalidInput();
    const gp_Ax2 axis(centre.Translated(gp_Vec(0.0, 0.0, -height / 2.0)), gp::DZ());
    BRepPrimAPI_MakeCylinder make(axis, radius, height);
    make.Build();
    if (!make.IsDone()) operationFailed("cylinder", "Open CASCADE could not make it");
    return make.Shape();
  });
}

TopoDS_Shape box(const gp_Pnt& centre, double length, double width, double height) {
  return protect("box", [&] {
    if (!finite(centre) || !modelableSize(length) || !modelableSize(width) || !modelableSize(height))
      invalidInput();
    const gp_Pnt corner = centre.Translated(gp_Vec(-length / 2.0, -width / 2.0, -height / 2.0));
    BRepPrimAPI_MakeBox make(corner, length, width, height);
    make.Build();
    if (!make.IsDone()) operationFailed("box", "Open CASCADE could not make it");
    return make.Shape();
  });
}

TopoDS_Shape solidBoolean(const TopoDS_Shape& a, const TopoDS_Shape& b,
                          BooleanOperation operation) {
  return protect("solid Boolean", [&]() -> TopoDS_Shape {
    const BOPAlgo_Operation bop = bopOf(operation);
    if (!boxesMeet(a, b)) {
      switch (operation) {
        case BooleanOperation::kUnion: {
          TopoDS_Compound both = emptyCompound();
          BRep_Builder builder;
          if (!a.IsNull()) builder.Add(both, a);
          if (!b.IsNull()) builder.Add(both, b);
          return both;
        }
        case BooleanOperation::kIntersection:
          return emptyCompound();
        case BooleanOperation::kSubtraction:
          return orEmpty(a);
      }
    }
    const TopoDS_Shape raw = plainBoolean("solid Boolean", a, b, bop);
    // Merging same-domain faces keeps the workpiece from fragmenting cut after cut (the difference
    // between linear and quadratic growth); the merger is sometimes wrong, so its result is
    // checked.
    const TopoDS_Shape merged = unified(raw);
    if (!merged.IsNull() && BRepCheck_Analyzer(merged).IsValid()) return merged;
    if (!BRepCheck_Analyzer(raw).IsValid())
      operationFailed("solid Boolean", "the result is not valid");
    return raw;
  });
}

std::optional<TopoDS_Shape> interference(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  return protect("interference", [&]() -> std::optional<TopoDS_Shape> {
    // solidBoolean skips solids whose boxes do not meet and gives an empty compound for them.
    const TopoDS_Shape common = solidBoolean(a, b, BooleanOperation::kIntersection);
    // Touching solids give a compound of faces or edges and no solid.
    TopoDS_Compound solids = emptyCompound();
    BRep_Builder builder;
    bool any = false;
    for (TopExp_Explorer it(common, TopAbs_SOLID); it.More(); it.Next()) {
      if (volume(it.Current()) > kVolumeEpsilon) {
        builder.Add(solids, it.Current());
        any = true;
      }
    }
    if (!any) return std::nullopt;
    return solids;
  });
}

gp_Trsf translation(const gp_Vec& offset) {
  if (!std::isfinite(offset.X()) || !std::isfinite(offset.Y()) || !std::isfinite(offset.Z()))
    invalidInput();
  gp_Trsf motion;
  motion.SetTranslation(offset);
  return motion;
}

gp_Trsf rotation(const gp_Pnt& p1, const gp_Pnt& p2, double angle) {
  // p2 − p1 may overflow although both points are finite; its direction would then be NaN.
  const double length = p1.Distance(p2);
  if (!finite(p1) || !finite(p2) || !std::isfinite(angle) || !std::isfinite(length) ||
      length <= kTolerance)
    invalidInput();
  gp_Trsf motion;
  motion.SetRotation(gp_Ax1(p1, gp_Dir(gp_Vec(p1, p2))), angle);
  return motion;
}

TopoDS_Shape transformed(const TopoDS_Shape& shape, const gp_Trsf& motion) {
  if (shape.IsNull()) return shape;
  // One location holding the composed motion. Moved() would prepend a location to the chain on
  // every call, and both the next move and every walk over the sub-shapes grow with that chain:
  // a tool moved n times would cost O(n²).
  const gp_Trsf placement = motion * shape.Location().Transformation();
  requireFinite(placement);
  return shape.Located(TopLoc_Location(placement));
}

Curve transformed(const Curve& curve, const gp_Trsf& motion) {
  const gp_Trsf placement = motion * curve.placement;
  requireFinite(placement);
  return {curve.geometry, placement};
}

Region transformed(const Region& region, const gp_Trsf& motion) {
  return {transformed(region.shape, motion), region.plane.Transformed(motion)};
}

double volume(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0.0;
  return protect("volume", [&] {
    double total = 0.0;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      total += props.Mass();
    }
    return total;
  });
}

double area(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0.0;
  return protect("area", [&] { return faceArea(shape); });
}

BoundingBox boundingBox(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return {};
  return protect("bounding box", [&] {
    Bnd_Box box;
    BRepBndLib::AddOptimal(shape, box, false, false);
    BoundingBox result;
    if (box.IsVoid()) return result;
    result.min = box.CornerMin();
    result.max = box.CornerMax();
    result.empty = false;
    return result;
  });
}

bool isValid(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return false;
  return protect("validity check",
                 [&] { return BRepCheck_Analyzer(shape).IsValid() == Standard_True; });
}

int faceCount(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  return faces.Extent();
}

}  // namespace embedded_cad::kernel
