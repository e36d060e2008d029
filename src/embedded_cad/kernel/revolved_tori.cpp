// Tori for revolved arcs. Open CASCADE 7.6.3 makes a circle coplanar with the axis revolve into a
// torus only when the circle's centre lies on the axis (gp_Ax3::IsCoplanar asks for that), so every
// arc off the axis becomes a Geom_SurfaceOfRevolution. Its intersections with planes and cylinders
// are then approximated (edges of tolerance 5e-6 where a turned arc band crosses the stock's end
// face) where a torus gives exact curves. The same surface as a torus, its frame chosen so that
// the parameters match up to a shift of v: the pcurves move by that shift and nothing else changes.

#include <BRepTools_Modification.hxx>
#include <BRepTools_Modifier.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopoDS.hxx>
#include <cmath>
#include <gp_Lin.hxx>
#include <optional>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {
namespace {

struct Torus {
  Handle(Geom_ToroidalSurface) surface;
  double shift = 0.0;  // torus v = circle parameter + shift
};

// The torus that is `surface`, when it is a circle revolved about an axis in its plane that does
// not meet it.
std::optional<Torus> torusOf(const Handle(Geom_Surface) & surface) {
  const auto revolution = Handle(Geom_SurfaceOfRevolution)::DownCast(surface);
  if (revolution.IsNull()) return std::nullopt;
  Handle(Geom_Curve) basis = revolution->BasisCurve();
  while (const auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(basis))
    basis = trimmed->BasisCurve();
  const auto circle = Handle(Geom_Circle)::DownCast(basis);
  if (circle.IsNull()) return std::nullopt;

  const gp_Ax1 axis = revolution->Axis();
  const gp_Circ c = circle->Circ();
  const gp_Dir z = axis.Direction();
  if (!c.Axis().IsNormal(axis, kAngularTolerance) ||
      std::abs(gp_Vec(c.Axis().Direction()).Dot(gp_Vec(c.Location(), axis.Location()))) >
          Precision::Confusion()) {
    return std::nullopt;
  }
  const gp_Lin line(axis);
  const double major = line.Distance(c.Location());
  if (major <= c.Radius() + Precision::Confusion()) return std::nullopt;

  // In the meridian plane (radial ρ, axis z) the circle is centre + r·(cos t·X + sin t·Y).
  const gp_Pnt centre =
      line.Location().Translated(gp_Vec(z) * gp_Vec(line.Location(), c.Location()).Dot(gp_Vec(z)));
  const gp_Dir radial(gp_Vec(centre, c.Location()));
  const gp_Vec x(c.XAxis().Direction()), y(c.YAxis().Direction());
  const double phi = std::atan2(x.Dot(gp_Vec(z)), x.Dot(gp_Vec(radial)));
  const bool sameTurn =
      x.Dot(gp_Vec(radial)) * y.Dot(gp_Vec(z)) - x.Dot(gp_Vec(z)) * y.Dot(gp_Vec(radial)) > 0.0;
  // The torus is centre + (R + r cos v)·(cos u·ρ + sin u·(z × ρ)) + r sin v·Z. With Z = z the
  // circle's point at t is at v = t + φ; turning the other way round it is at v = φ − t, which an
  // indirect frame with Z = −z and the same u turns into v = t − φ.
  gp_Ax3 frame(centre, sameTurn ? z : z.Reversed(), radial);
  if (!sameTurn) frame.YReverse();
  return Torus{new Geom_ToroidalSurface(frame, major, c.Radius()), sameTurn ? phi : -phi};
}

class ToTori : public BRepTools_Modification {
 public:
  explicit ToTori(const TopoDS_Shape& shape) {
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
      const TopoDS_Face& face = TopoDS::Face(it.Current());
      TopLoc_Location location;
      if (std::optional<Torus> torus = torusOf(BRep_Tool::Surface(face, location)))
        tori_.push_back({face, *torus});
    }
  }

  bool any() const { return !tori_.empty(); }

  Standard_Boolean NewSurface(const TopoDS_Face& face, Handle(Geom_Surface) & surface,
                              TopLoc_Location& location, Standard_Real& tolerance,
                              Standard_Boolean& reverseWires,
                              Standard_Boolean& reverseFace) override {
    const Torus* torus = find(face);
    if (torus == nullptr) return false;
    BRep_Tool::Surface(face, location);
    surface = torus->surface;
    tolerance = BRep_Tool::Tolerance(face);
    reverseWires = reverseFace = false;
    return true;
  }

  Standard_Boolean NewCurve(const TopoDS_Edge&, Handle(Geom_Curve) &, TopLoc_Location&,
                            Standard_Real&) override {
    return false;
  }

  Standard_Boolean NewPoint(const TopoDS_Vertex&, gp_Pnt&, Standard_Real&) override {
    return false;
  }

  Standard_Boolean NewCurve2d(const TopoDS_Edge& edge, const TopoDS_Face& face, const TopoDS_Edge&,
                              const TopoDS_Face&, Handle(Geom2d_Curve) & curve,
                              Standard_Real& tolerance) override {
    const Torus* torus = find(face);
    if (torus == nullptr) return false;
    double first = 0.0, last = 0.0;
    const Handle(Geom2d_Curve) old = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (old.IsNull()) return false;
    curve = Handle(Geom2d_Curve)::DownCast(old->Translated(gp_Vec2d(0.0, torus->shift)));
    tolerance = BRep_Tool::Tolerance(edge);
    return true;
  }

  Standard_Boolean NewParameter(const TopoDS_Vertex&, const TopoDS_Edge&, Standard_Real&,
                                Standard_Real&) override {
    return false;
  }

  GeomAbs_Shape Continuity(const TopoDS_Edge& edge, const TopoDS_Face& f1, const TopoDS_Face& f2,
                           const TopoDS_Edge&, const TopoDS_Face&, const TopoDS_Face&) override {
    return BRep_Tool::Continuity(edge, f1, f2);
  }

 private:
  const Torus* find(const TopoDS_Face& face) const {
    for (const auto& [f, torus] : tori_)
      if (f.IsSame(face)) return &torus;
    return nullptr;
  }

  std::vector<std::pair<TopoDS_Face, Torus>> tori_;
};

}  // namespace

TopoDS_Shape withExactTori(const TopoDS_Shape& shape) {
  Handle(ToTori) modification = new ToTori(shape);
  if (!modification->any()) return shape;
  BRepTools_Modifier modifier(shape, modification);
  if (!modifier.IsDone()) return shape;
  return modifier.ModifiedShape(shape);
}

}  // namespace embedded_cad::kernel::detail
