#include "embedded_cad/kernel/mesh.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Vec.hxx>
#include <string>
#include <utility>

#include "embedded_cad/kernel/kernel_error.h"

namespace embedded_cad::kernel {

namespace {

Polyline sampledCurve(const TopoDS_Edge& edge, double deflection) {
  Polyline points;
  const BRepAdaptor_Curve curve(edge);
  const GCPnts_TangentialDeflection sampler(curve, 0.3, deflection);
  for (int i = 1; i <= sampler.NbPoints(); ++i) points.push_back(sampler.Value(i));
  return points;
}

}  // namespace

void meshShape(const TopoDS_Shape& shape, double deflection, double angular, const char* purpose) {
  const BRepMesh_IncrementalMesh mesher(shape, deflection, /*isRelative=*/false, angular,
                                        /*isInParallel=*/true);
  if (!mesher.IsDone()) throw KernelError(std::string("Cannot mesh the model for ") + purpose);
}

std::vector<FaceMesh> faceMeshes(const TopoDS_Shape& shape, const char* purpose) {
  std::vector<FaceMesh> faces;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
    if (mesh.IsNull() || mesh->NbTriangles() == 0) {
      throw KernelError(std::string("Cannot mesh the model for ") + purpose +
                        ": a face has no mesh");
    }
    const gp_Trsf& placement = location.Transformation();
    const bool flip = (face.Orientation() == TopAbs_REVERSED) != placement.IsNegative();

    FaceMesh out;
    out.nodes.resize(mesh->NbNodes());
    for (int i = 1; i <= mesh->NbNodes(); ++i)
      out.nodes[i - 1] = mesh->Node(i).Transformed(placement);
    out.triangles.reserve(mesh->NbTriangles());
    for (int t = 1; t <= mesh->NbTriangles(); ++t) {
      int a, b, c;
      mesh->Triangle(t).Get(a, b, c);
      if (flip) std::swap(b, c);
      const gp_Pnt &pa = out.nodes[a - 1], &pb = out.nodes[b - 1], &pc = out.nodes[c - 1];
      if (gp_Vec(pa, pb).Crossed(gp_Vec(pa, pc)).SquareMagnitude() <= 0)
        continue;  // covers nothing
      out.triangles.push_back({a - 1, b - 1, c - 1});
    }
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      if (BRep_Tool::Degenerated(edge) || BRep_Tool::IsClosed(edge, face)) continue;
      const Handle(Poly_PolygonOnTriangulation) polygon =
          BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
      if (polygon.IsNull()) continue;
      std::vector<int> line;
      line.reserve(polygon->NbNodes());
      for (int i = 1; i <= polygon->NbNodes(); ++i) line.push_back(polygon->Node(i) - 1);
      out.edges.push_back(std::move(line));
    }
    faces.push_back(std::move(out));
  }
  return faces;
}

std::vector<Polyline> edgePolylines(const TopoDS_Shape& shape, double deflection) {
  std::vector<Polyline> out;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopTools_IndexedDataMapOfShapeListOfShape facesOfEdge;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, facesOfEdge);
  for (int e = 1; e <= edges.Extent(); ++e) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(e));
    if (BRep_Tool::Degenerated(edge)) continue;
    const TopTools_ListOfShape* faces = facesOfEdge.Seek(edge);
    if (faces == nullptr || faces->IsEmpty()) {
      out.push_back(sampledCurve(edge, deflection));
      continue;
    }
    const TopoDS_Face& face = TopoDS::Face(faces->First());
    if (BRep_Tool::IsClosed(edge, face)) continue;
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
    const Handle(Poly_PolygonOnTriangulation) polygon =
        mesh.IsNull() ? nullptr : BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
    if (polygon.IsNull()) {
      out.push_back(sampledCurve(edge, deflection));
      continue;
    }
    Polyline points;
    for (int i = 1; i <= polygon->NbNodes(); ++i) {
      points.push_back(mesh->Node(polygon->Node(i)).Transformed(location.Transformation()));
    }
    out.push_back(std::move(points));
  }
  return out;
}

}  // namespace embedded_cad::kernel
