#include "embedded_cad/kernel/support.h"

#include <BRepBndLib.hxx>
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

Bnd_Box looseBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  // The optimal box: the quick one takes a torus whose minor parameter runs outside [0, 2π] (an
  // exact revolved disc, -π/2 to 3π/2) for the circle it starts from, and a tile or tool boxed so
  // would be missed by the cuts that meet it.
  if (!shape.IsNull()) BRepBndLib::AddOptimal(shape, box, /*useTriangulation=*/false, /*useShapeTolerance=*/true);
  return box;
}

Bnd_Box geometryBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  if (!shape.IsNull()) BRepBndLib::AddOptimal(shape, box, /*useTriangulation=*/false, /*useShapeTolerance=*/false);
  return box;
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
    BRepGProp::VolumeProperties(it.Current(), props);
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

void requireValidSolid(const char* what, const TopoDS_Shape& shape) {
  if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_SOLID).More() ||
      !BRepCheck_Analyzer(shape).IsValid()) {
    operationFailed(what, "the result is not a valid solid");
  }
}

}  // namespace detail
}  // namespace embedded_cad::kernel
