#include "embedded_cad/kernel/support.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRepBndLib.hxx>
#include <BndLib_Add3dCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <gp_Cone.hxx>
#include <gp_Torus.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <OSD.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <mutex>

namespace embedded_cad::kernel {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { OSD::SetSignal(Standard_False); });
}

namespace detail {

namespace {

// The range of cos (or sin, `sine`) over the angles [from, to].
std::pair<double, double> trigRange(double from, double to, bool sine) {
  const auto f = [sine](double angle) { return sine ? std::sin(angle) : std::cos(angle); };
  double low = std::min(f(from), f(to)), high = std::max(f(from), f(to));
  if (to - from >= kTwoPi) return {-1.0, 1.0};
  // The extremes lie where the angle passes a multiple of π/2 (cos: 0 and π; sin: π/2 and 3π/2).
  const double quarter = std::numbers::pi / 2.0;
  for (double k = std::ceil(from / quarter); k * quarter <= to; k += 1.0) {
    const double value = f(k * quarter);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return {low, high};
}

// The box, in the frame of the surface's axis, of the points at radius ρ in [rhoLow, rhoHigh] from
// the axis and height z in [zLow, zHigh] along it, at angles u in [u1, u2] about it; added to `box`
// in the world through the eight corners (exact for an axis along X, Y or Z, larger otherwise).
void addRevolved(const gp_Ax3& frame, double u1, double u2, double rhoLow, double rhoHigh, double zLow,
                 double zHigh, Bnd_Box& box) {
  const auto [cosLow, cosHigh] = trigRange(u1, u2, false);
  const auto [sinLow, sinHigh] = trigRange(u1, u2, true);
  const double xLow = std::min(rhoLow * cosLow, rhoHigh * cosLow), xHigh = std::max(rhoLow * cosHigh, rhoHigh * cosHigh);
  const double yLow = std::min(rhoLow * sinLow, rhoHigh * sinLow), yHigh = std::max(rhoLow * sinHigh, rhoHigh * sinHigh);
  // Through the frame's own directions: a left-handed frame is no rotation.
  const gp_XYZ origin = frame.Location().XYZ(), xAxis = frame.XDirection().XYZ(), yAxis = frame.YDirection().XYZ(),
               zAxis = frame.Direction().XYZ();
  for (const double x : {xLow, xHigh})
    for (const double y : {yLow, yHigh})
      for (const double z : {zLow, zHigh}) box.Add(gp_Pnt(origin + x * xAxis + y * yAxis + z * zAxis));
}

// The box of one face worked out in closed form for the surfaces a revolved or turned tool is made
// of, from its parameter ranges; the box of its edges for a plane (a plane face is the inside of its
// edges); Open CASCADE's quick box (from the surface's poles) for the rest.
void addFace(const TopoDS_Face& face, Bnd_Box& box) {
  const BRepAdaptor_Surface surface(face, /*restriction=*/true);
  const double u1 = surface.FirstUParameter(), u2 = surface.LastUParameter();
  const double v1 = surface.FirstVParameter(), v2 = surface.LastVParameter();
  switch (surface.GetType()) {
    case GeomAbs_Plane:
      for (TopExp_Explorer it(face, TopAbs_EDGE); it.More(); it.Next())
        BRepBndLib::Add(it.Current(), box, /*useTriangulation=*/false);
      return;
    case GeomAbs_Cylinder: {
      const double r = surface.Cylinder().Radius();
      return addRevolved(surface.Cylinder().Position(), u1, u2, r, r, v1, v2, box);
    }
    case GeomAbs_Cone: {
      const gp_Cone cone = surface.Cone();
      const double s = std::sin(cone.SemiAngle()), c = std::cos(cone.SemiAngle());
      const double r1 = cone.RefRadius() + v1 * s, r2 = cone.RefRadius() + v2 * s;
      return addRevolved(cone.Position(), u1, u2, std::min(std::abs(r1), std::abs(r2)) * (r1 * r2 < 0 ? 0 : 1),
                         std::max(std::abs(r1), std::abs(r2)), std::min(v1 * c, v2 * c), std::max(v1 * c, v2 * c), box);
    }
    case GeomAbs_Sphere: {
      const double r = surface.Sphere().Radius();
      const auto [cosLow, cosHigh] = trigRange(v1, v2, false);
      const auto [sinLow, sinHigh] = trigRange(v1, v2, true);
      return addRevolved(surface.Sphere().Position(), u1, u2, r * std::max(0.0, cosLow), r * cosHigh, r * sinLow,
                         r * sinHigh, box);
    }
    case GeomAbs_Torus: {
      const gp_Torus torus = surface.Torus();
      const double big = torus.MajorRadius(), small = torus.MinorRadius();
      const auto [cosLow, cosHigh] = trigRange(v1, v2, false);
      const auto [sinLow, sinHigh] = trigRange(v1, v2, true);
      return addRevolved(torus.Position(), u1, u2, std::max(0.0, big + small * cosLow), big + small * cosHigh,
                         small * sinLow, small * sinHigh, box);
    }
    case GeomAbs_SurfaceOfRevolution: {
      // The profile's box in the axis' frame, revolved: an annulus' box.
      const gp_Ax3 frame(surface.AxeOfRevolution().Location(), surface.AxeOfRevolution().Direction());
      Bnd_Box profile;
      BndLib_Add3dCurve::Add(*surface.BasisCurve(), v1, v2, 0.0, profile);
      if (profile.IsVoid()) break;
      double rhoHigh = 0.0, zLow = 0.0, zHigh = 0.0;
      bool first = true;
      const gp_Pnt low = profile.CornerMin(), high = profile.CornerMax();
      for (const double x : {low.X(), high.X()})
        for (const double y : {low.Y(), high.Y()})
          for (const double z : {low.Z(), high.Z()}) {
            const gp_XYZ p = gp_XYZ(x, y, z) - frame.Location().XYZ();
            const double along = p.Dot(frame.Direction().XYZ());
            rhoHigh = std::max(rhoHigh, (p - along * frame.Direction().XYZ()).Modulus());
            zLow = first ? along : std::min(zLow, along);
            zHigh = first ? along : std::max(zHigh, along);
            first = false;
          }
      // A whole turn about the axis: the tools are whole turns, and a part turn is no larger.
      return addRevolved(frame, 0.0, kTwoPi, 0.0, rhoHigh, zLow, zHigh, box);
    }
    default:
      break;
  }
  BRepBndLib::Add(face, box, /*useTriangulation=*/false);
}

Bnd_Box closedFormBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  if (shape.IsNull()) return box;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) addFace(TopoDS::Face(it.Current()), box);
  return box;
}

}  // namespace

Bnd_Box looseBox(const TopoDS_Shape& shape) {
  // In closed form face by face, not Open CASCADE's optimal box: that searches each revolved face
  // by particle swarm, which took a third of the kernel's time. Enlarged by the widest tolerance.
  Bnd_Box box = closedFormBox(shape);
  if (!box.IsVoid()) box.Enlarge(widestTolerance(shape) + Precision::Confusion());
  return box;
}

Bnd_Box geometryBox(const TopoDS_Shape& shape) {
  // The closed-form faces are exact; a plane's edges and the quick boxes come enlarged by their
  // tolerances. Either is no smaller than the geometry.
  return closedFormBox(shape);
}

std::optional<TopoDS_Shape> nudged(const TopoDS_Shape& tool, const std::vector<TopoDS_Shape>& shapes) {
  // Far from every axis and diagonal the drawings use.
  const gp_Dir candidates[] = {gp_Dir(0.2672612419, 0.5345224838, 0.8017837257),
                               gp_Dir(0.8164965809, -0.4082482905, 0.4082482905)};
  for (const gp_Dir& direction : candidates) {
    bool inAPlane = false;
    for (const TopoDS_Shape& shape : shapes) {
      for (TopExp_Explorer it(shape, TopAbs_FACE); it.More() && !inAPlane; it.Next()) {
        TopLoc_Location location;
        const auto plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(TopoDS::Face(it.Current()), location));
        if (plane.IsNull()) continue;
        const gp_Dir normal = plane->Axis().Direction().Transformed(location.Transformation());
        inAPlane = std::abs(normal.Dot(direction)) < 0.05;
      }
    }
    if (inAPlane) continue;
    gp_Trsf move;
    move.SetTranslation(gp_Vec(direction) * kNudge);
    return tool.Moved(TopLoc_Location(move));
  }
  return std::nullopt;
}

double nudgeBound(const TopoDS_Shape& tool) { return faceArea(tool) * kNudge; }

double volumeAbout(const TopoDS_Shape& shape, const gp_Pnt& centre) {
  double total = 0.0;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
    GProp_GProps props(centre);
    BRepGProp::VolumeProperties(it.Current(), props, 1e-7);
    total += props.Mass();
  }
  return total;
}

double widestTolerance(const TopoDS_Shape& shape, const Bnd_Box& within) {
  double widest = Precision::Confusion();
  for (TopExp_Explorer it(shape, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    const double tolerance = BRep_Tool::Tolerance(edge);
    if (tolerance <= widest) continue;
    if (!within.IsVoid()) {
      Bnd_Box box;
      BRepBndLib::Add(edge, box);
      if (box.IsOut(within)) continue;
    }
    widest = tolerance;
  }
  return widest;
}

bool verticesWithin(const TopoDS_Shape& shape, const Bnd_Box& box) {
  for (TopExp_Explorer it(shape, TopAbs_VERTEX); it.More(); it.Next()) {
    const TopoDS_Vertex& vertex = TopoDS::Vertex(it.Current());
    Bnd_Box point;
    point.Add(BRep_Tool::Pnt(vertex));
    point.Enlarge(BRep_Tool::Tolerance(vertex));
    if (box.IsOut(point)) return false;
  }
  return true;
}

struct InsideTest::Classifier {
  BRepClass3d_SolidClassifier classifier;
};

InsideTest::InsideTest(const TopoDS_Shape& solid) : classifier_(std::make_unique<Classifier>()) {
  classifier_->classifier.Load(solid);
}
InsideTest::~InsideTest() = default;
InsideTest::InsideTest(InsideTest&&) noexcept = default;

bool InsideTest::strictlyInside(const gp_Pnt& point) {
  classifier_->classifier.Perform(point, Precision::Confusion());
  return classifier_->classifier.State() == TopAbs_IN;
}

bool InsideTest::strictlyOutside(const gp_Pnt& point) {
  classifier_->classifier.Perform(point, Precision::Confusion());
  return classifier_->classifier.State() == TopAbs_OUT;
}

Probes probesOf(const TopoDS_Shape& solid, double depth, const Bnd_Box& within) {
  Probes probes;
  InsideTest inside(solid);
  for (TopExp_Explorer it(solid, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    const BRepAdaptor_Surface surface(face, /*restriction=*/true);
    const double u1 = surface.FirstUParameter(), u2 = surface.LastUParameter();
    const double v1 = surface.FirstVParameter(), v2 = surface.LastVParameter();
    if (Precision::IsInfinite(u1) || Precision::IsInfinite(u2) || Precision::IsInfinite(v1) ||
        Precision::IsInfinite(v2))
      continue;
    BRepTopAdaptor_FClass2d inFace(face, Precision::PConfusion());
    for (const auto& [a, b] : {std::pair{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
      const gp_Pnt2d uv(u1 + a * (u2 - u1), v1 + b * (v2 - v1));
      if (inFace.Perform(uv) != TopAbs_IN) continue;
      gp_Pnt on;
      gp_Vec du, dv;
      surface.D1(uv.X(), uv.Y(), on, du, dv);
      gp_Vec outward = du.Crossed(dv);
      if (outward.Magnitude() < Precision::Confusion()) continue;
      outward.Normalize();
      if (face.Orientation() == TopAbs_REVERSED) outward.Reverse();
      const gp_Pnt in = on.Translated(-outward * depth), out = on.Translated(outward * depth);
      const auto wanted = [&](const gp_Pnt& probe) { return within.IsVoid() || !within.IsOut(probe); };
      if (wanted(in) && inside.strictlyInside(in)) probes.inside.push_back(in);
      if (wanted(out) && inside.strictlyOutside(out)) probes.outside.push_back(out);
    }
  }
  return probes;
}

bool strictlyInside(const TopoDS_Shape& solid, const gp_Pnt& point) {
  BRepClass3d_SolidClassifier classifier(solid, point, Precision::Confusion());
  return classifier.State() == TopAbs_IN;
}


void requireValidSolid(const char* what, const TopoDS_Shape& shape) {
  if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_SOLID).More() ||
      !BRepCheck_Analyzer(shape).IsValid()) {
    operationFailed(what, "the result is not a valid solid");
  }
}

}  // namespace detail
}  // namespace embedded_cad::kernel
