/*
 * Turns the triangulation that Open CASCADE keeps on a shape's faces into plain node, triangle and
 * edge lists in model coordinates. meshShape puts the triangulation there and faceMeshes only
 * reads it, so meshing has to come first. Each face also gets a key of its underlying surface,
 * which sameSurface compares to tell one surface cut in pieces from two that meet. edgePolylines
 * builds on faceMeshes, lets keepRealEdges thin out the edges, and adds edges that bound no face
 * by sampling their curves.
 */
#include "embedded_cad/kernel/mesh.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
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
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "embedded_cad/kernel/kernel_error.h"

namespace embedded_cad::kernel {

namespace {

// Points are placed so that the direction turns by at most about 0.3 radians and the chord strays
// by at most `deflection` between neighbours; tight bends therefore get more points than straight
// runs.
Polyline sampledCurve(const TopoDS_Edge& edge, double deflection) {
  Polyline points;
  const BRepAdaptor_Curve curve(edge);
  const GCPnts_TangentialDeflection sampler(curve, 0.3, deflection);
  for (int i = 1; i <= sampler.NbPoints(); ++i) points.push_back(sampler.Value(i));
  return points;
}

// An axis with its sense dropped: the first clearly non-zero component made positive.
gp_Dir unoriented(const gp_Dir& axis) {
  // Components within 1e-9 of zero are passed over so that rounding noise cannot decide the sign:
  // (1e-12, 0, -1) is reversed because of its z, not kept because of its x.
  for (int k = 1; k <= 3; ++k) {
    if (std::abs(axis.Coord(k)) > 1e-9) return axis.Coord(k) < 0 ? axis.Reversed() : axis;
  }
  return axis;
}

// The point of the line through `origin` along `axis` nearest the model's origin: one point for the
// whole line, however the surface places its own origin on it.
gp_XYZ footOnAxis(const gp_Pnt& origin, const gp_Dir& axis) {
  // Subtracting the part of p along the axis leaves the perpendicular part. For a vertical axis
  // through (3, 0, 5) or (3, 0, 9) the result is (3, 0, 0). The axis must have unit length, which
  // gp_Dir ensures.
  const gp_XYZ p = origin.XYZ();
  return p - p.Dot(axis.XYZ()) * axis.XYZ();
}

// Slots of `values` that a kind does not fill stay 0, so comparing the whole array is harmless.
// The parameters must not depend on how the surface was set up, or two pieces of one surface would
// get different keys.
SurfaceKey surfaceKeyOf(const TopoDS_Face& face) {
  SurfaceKey key;
  const BRepAdaptor_Surface surface(face, /*restriction=*/false);
  const auto set = [&](SurfaceKey::Kind kind, std::initializer_list<double> values) {
    key.kind = kind;
    std::copy(values.begin(), values.end(), key.values.begin());
  };
  switch (surface.GetType()) {
    case GeomAbs_Plane: {
      const gp_Pln plane = surface.Plane();
      // The plane z = 5 gives (0, 0, 1, 5) whether its axis points up or down, because the
      // distance is taken along the unoriented normal.
      const gp_Dir n = unoriented(plane.Axis().Direction());
      set(SurfaceKey::Kind::kPlane, {n.X(), n.Y(), n.Z(), n.XYZ().Dot(plane.Location().XYZ())});
      break;
    }
    case GeomAbs_Cylinder: {
      const gp_Cylinder cylinder = surface.Cylinder();
      const gp_Dir axis = unoriented(cylinder.Axis().Direction());
      const gp_XYZ foot = footOnAxis(cylinder.Location(), axis);
      set(SurfaceKey::Kind::kCylinder,
          {axis.X(), axis.Y(), axis.Z(), foot.X(), foot.Y(), foot.Z(), cylinder.Radius()});
      break;
    }
    case GeomAbs_Cone: {
      const gp_Cone cone = surface.Cone();
      // The apex is the same point wherever along the axis the cone was placed. The sign of the
      // half angle goes with the sense of the axis, which is dropped, so only its size is kept.
      const gp_Pnt apex = cone.Apex();
      const gp_Dir axis = unoriented(cone.Axis().Direction());
      set(SurfaceKey::Kind::kCone, {axis.X(), axis.Y(), axis.Z(), apex.X(), apex.Y(), apex.Z(),
                                    std::abs(cone.SemiAngle())});
      break;
    }
    case GeomAbs_Sphere: {
      const gp_Sphere sphere = surface.Sphere();
      const gp_Pnt centre = sphere.Location();
      set(SurfaceKey::Kind::kSphere, {centre.X(), centre.Y(), centre.Z(), sphere.Radius()});
      break;
    }
    case GeomAbs_Torus: {
      const gp_Torus torus = surface.Torus();
      const gp_Dir axis = unoriented(torus.Axis().Direction());
      const gp_Pnt centre = torus.Location();
      set(SurfaceKey::Kind::kTorus, {axis.X(), axis.Y(), axis.Z(), centre.X(), centre.Y(),
                                     centre.Z(), torus.MajorRadius(), torus.MinorRadius()});
      break;
    }
    default: {
      TopLoc_Location location;
      // A surface without simple parameters is recognised by its address alone. The key does not
      // own it, so the comparison means something only while the shape is alive.
      key.surface = BRep_Tool::Surface(face, location).get();
      break;
    }
  }
  return key;
}

}  // namespace

// Both keys must be of one kind before values are compared, since the same slot means different
// things in different kinds. A key of kind kOther without a surface matches nothing, not even
// itself. The tolerance applies to direction components and angles as well as to lengths.
bool sameSurface(const SurfaceKey& a, const SurfaceKey& b, double tolerance) {
  if (a.kind != b.kind) return false;
  if (a.kind == SurfaceKey::Kind::kOther) return a.surface != nullptr && a.surface == b.surface;
  for (std::size_t k = 0; k < a.values.size(); ++k)
    if (std::abs(a.values[k] - b.values[k]) > tolerance) return false;
  return true;
}

void meshShape(const TopoDS_Shape& shape, double deflection, double angular, const char* purpose) {
  // The constructor does the meshing and leaves the result on the faces, so the mesher itself can
  // go out of scope once its status has been read.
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
    // A reversed face and a mirroring placement each turn the winding round, and together they
    // cancel out, hence the inequality of the two flags.
    const bool flip = (face.Orientation() == TopAbs_REVERSED) != placement.IsNegative();

    FaceMesh out;
    out.surface = surfaceKeyOf(face);
    out.nodes.resize(mesh->NbNodes());
    // Open CASCADE numbers nodes from 1 and FaceMesh from 0, so node i lands at i - 1 here and in
    // the triangles and edges below.
    for (int i = 1; i <= mesh->NbNodes(); ++i)
      out.nodes[i - 1] = mesh->Node(i).Transformed(placement);
    out.triangles.reserve(mesh->NbTriangles());
    for (int t = 1; t <= mesh->NbTriangles(); ++t) {
      int a, b, c;
      mesh->Triangle(t).Get(a, b, c);
      // Exchanging two corners reverses the winding: corners 1, 2, 3 are stored as 0, 2, 1.
      if (flip) std::swap(b, c);
      const gp_Pnt &pa = out.nodes[a - 1], &pb = out.nodes[b - 1], &pc = out.nodes[c - 1];
      // A triangle without area has no normal. Only the triangle is skipped; its nodes stay, so
      // the indexes of the others and of the edges remain right.
      if (gp_Vec(pa, pb).Crossed(gp_Vec(pa, pc)).SquareMagnitude() <= 0)
        continue;  // covers nothing
      out.triangles.push_back({a - 1, b - 1, c - 1});
    }
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      // A degenerate edge is a single point in space, such as a cone's apex, and an edge closed on
      // the face is the seam where a surface meets itself.
      if (BRep_Tool::Degenerated(edge) || BRep_Tool::IsClosed(edge, face)) continue;
      // The polygon is looked up by triangulation and location together, so `location` must still
      // be the one filled in above. It lists nodes of this same mesh, which is why the edge lies
      // exactly on the triangles.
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
  // Edges of no face (wires) as their curves.
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopTools_IndexedDataMapOfShapeListOfShape facesOfEdge;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, facesOfEdge);
  for (int e = 1; e <= edges.Extent(); ++e) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(e));
    if (BRep_Tool::Degenerated(edge)) continue;
    // An edge of no face may be entered in the map with an empty list, so an absent list and an
    // empty one both mean a free edge.
    const TopTools_ListOfShape* faces = facesOfEdge.Seek(edge);
    if (faces == nullptr || faces->IsEmpty()) out.push_back(sampledCurve(edge, deflection));
  }
  // A shape of wires alone ends here and needs no mesh.
  if (!TopExp_Explorer(shape, TopAbs_FACE).More()) return out;

  // The faces' real edges, each once: an edge between two faces is in both with the same points.
  std::vector<FaceMesh> faces = faceMeshes(shape, "the edges");
  // The meshing deflection also serves as the distance within which pieces of edges count as
  // meeting.
  keepRealEdges(faces, deflection);
  std::map<std::array<double, 7>, int> seen;
  for (const FaceMesh& face : faces) {
    for (const std::vector<int>& line : face.edges) {
      gp_Pnt first = face.nodes[line.front()], last = face.nodes[line.back()];
      // Neighbouring faces may run along their common edge in opposite directions. Putting the
      // smaller end first gives (1,0,0) to (0,0,0) and its reverse the same ends in the key; only
      // the key is ordered, not the polyline.
      if (std::make_tuple(last.X(), last.Y(), last.Z()) < std::make_tuple(first.X(), first.Y(), first.Z()))
        std::swap(first, last);
      const std::array<double, 7> key{first.X(), first.Y(), first.Z(), last.X(), last.Y(), last.Z(),
                                      static_cast<double>(line.size())};
      if (!seen.emplace(key, 0).second) continue;
      Polyline points;
      points.reserve(line.size());
      for (int node : line) points.push_back(face.nodes[node]);
      out.push_back(std::move(points));
    }
  }
  return out;
}

}  // namespace embedded_cad::kernel
