#include "embedded_cad/kernel/section.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <TopoDS.hxx>
#include <gp_Ax1.hxx>
#include <optional>
#include <string>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {

namespace {

// How far off the X axis (or the section plane) a surface may lie and still count as on it.
constexpr double kOnAxis = 1e-6;
// Any turn about the axis leaves a solid of revolution as it is; this one takes the seams, which lie
// in the plane of the profile, well away from the planes through the axis a section uses.
constexpr double kSeamTurn = 1.0;  // radians

double coordinate(const gp_Pnt& point, int axis) { return point.Coord(axis + 1); }

bool alongX(const gp_Dir& direction) { return direction.IsParallel(gp::DX(), detail::kAngularTolerance); }

bool onXAxis(const gp_Ax1& axis) {
  return alongX(axis.Direction()) && std::hypot(axis.Location().Y(), axis.Location().Z()) <= kOnAxis;
}

bool revolvedFace(const TopoDS_Face& face) {
  const BRepAdaptor_Surface surface(face);
  switch (surface.GetType()) {
    case GeomAbs_Plane: return alongX(surface.Plane().Axis().Direction());
    case GeomAbs_Cylinder: return onXAxis(surface.Cylinder().Axis());
    case GeomAbs_Cone: return onXAxis(surface.Cone().Axis());
    case GeomAbs_Torus: return onXAxis(surface.Torus().Axis());
    case GeomAbs_Sphere: return std::hypot(surface.Sphere().Location().Y(), surface.Sphere().Location().Z()) <= kOnAxis;
    case GeomAbs_SurfaceOfRevolution: return onXAxis(surface.AxeOfRevolution());
    default: return false;
  }
}

// A face of the section: flat, and lying in the plane.
bool inPlane(const TopoDS_Face& face, const SectionPlane& plane) {
  const BRepAdaptor_Surface surface(face);
  if (surface.GetType() != GeomAbs_Plane) return false;
  const gp_Ax3 position = surface.Plane().Position();
  const gp_Dir normal(plane.axis == 0, plane.axis == 1, plane.axis == 2);
  return position.Direction().IsParallel(normal, detail::kAngularTolerance) &&
         std::fabs(coordinate(position.Location(), plane.axis) - plane.offset) <= kOnAxis * (1 + std::fabs(plane.offset));
}

// A box over the removed side of the plane, reaching past `shape` everywhere else; none when the
// plane lies beyond the shape on that side.
std::optional<TopoDS_Shape> removedHalfSpace(const TopoDS_Shape& shape, const SectionPlane& plane) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  if (box.IsVoid()) return std::nullopt;
  box.Enlarge(1.0 + 0.1 * std::sqrt(box.SquareExtent()));
  gp_Pnt low = box.CornerMin(), high = box.CornerMax();
  if (plane.removedSide > 0) low.SetCoord(plane.axis + 1, plane.offset);
  else high.SetCoord(plane.axis + 1, plane.offset);
  if (coordinate(high, plane.axis) - coordinate(low, plane.axis) <= kTolerance) return std::nullopt;
  return BRepPrimAPI_MakeBox(low, high).Shape();
}

// The Boolean; a reason when it did not give a valid part.
std::optional<TopoDS_Shape> cutAway(const TopoDS_Shape& shape, const TopoDS_Shape& halfSpace, std::string& why) {
  BRepAlgoAPI_Cut cut(shape, halfSpace);
  if (!cut.IsDone() || cut.HasErrors()) {
    why = "the Boolean failed";
    return std::nullopt;
  }
  TopoDS_Shape kept = cut.Shape();
  if (!isValid(kept)) {
    why = "the Boolean gave an invalid shape";
    return std::nullopt;
  }
  return kept;
}

}  // namespace

HalfSection halfSection(const TopoDS_Shape& shape, const SectionPlane& plane) {
  if (plane.axis < 0 || plane.axis > 2 || (plane.removedSide != 1 && plane.removedSide != -1) ||
      !std::isfinite(plane.offset))
    detail::invalidInput();
  return detail::protect("section", [&] {
    const std::optional<TopoDS_Shape> halfSpace = removedHalfSpace(shape, plane);
    if (!halfSpace) detail::operationFailed("section", "the plane does not meet the part");
    std::string why;
    std::optional<TopoDS_Shape> kept = cutAway(shape, *halfSpace, why);
    if (!kept && revolvedAboutX(shape)) {
      gp_Trsf turn;
      turn.SetRotation(gp::OX(), kSeamTurn);
      kept = cutAway(shape.Moved(TopLoc_Location(turn)), *halfSpace, why);
    }
    if (!kept) detail::operationFailed("section", why);
    if (volume(*kept) <= detail::kVolumeEpsilon)
      detail::operationFailed("section", "the whole part is on the side taken away");

    HalfSection section;
    section.solid = *kept;
    BRep_Builder builder;
    TopoDS_Compound cutFaces, otherFaces;
    builder.MakeCompound(cutFaces);
    builder.MakeCompound(otherFaces);
    bool cut = false;
    for (TopExp_Explorer faces(*kept, TopAbs_FACE); faces.More(); faces.Next()) {
      const TopoDS_Face& face = TopoDS::Face(faces.Current());
      const bool inSection = inPlane(face, plane);
      cut |= inSection;
      builder.Add(inSection ? cutFaces : otherFaces, face);
    }
    if (!cut) detail::operationFailed("section", "the plane does not meet the part");
    section.cutFaces = cutFaces;
    section.otherFaces = otherFaces;
    return section;
  });
}

bool revolvedAboutX(const TopoDS_Shape& shape) {
  return detail::protect("revolution check", [&] {
    bool any = false;
    for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next()) {
      if (!revolvedFace(TopoDS::Face(faces.Current()))) return false;
      any = true;
    }
    return any;
  });
}

}  // namespace embedded_cad::kernel
