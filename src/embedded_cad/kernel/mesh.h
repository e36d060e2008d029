#pragma once

// Triangle meshes of B-rep shapes, as the pictures (render.h) and the viewer snapshots
// (embedded_cad/snapshot.h) draw them: one mesh a face, and the B-rep edges as polylines lying on
// it.

#include <TopoDS_Shape.hxx>
#include <array>
#include <gp_Pnt.hxx>
#include <vector>

namespace embedded_cad::kernel {

// The triangles of one face, placement applied. The nodes are the face's own, not shared with its
// neighbours, so normals averaged over a face's triangles stay smooth inside the face and sharp
// between faces. Triangles wind counterclockwise seen from outside the material (the face's
// orientation and a mirroring placement are taken into account); ones of zero area are left out.

// The surface a face lies on, enough to tell two pieces of one surface (a plane, a cylinder cut in
// two where tiles meet) from two surfaces that meet at an edge. Elementary surfaces by their
// parameters (axes unoriented), any other by the surface object it is.
struct SurfaceKey {
  enum class Kind { kPlane, kCylinder, kCone, kSphere, kTorus, kOther };
  Kind kind = Kind::kOther;
  std::array<double, 8> values{};
  const void* surface = nullptr;  // kOther only
};

// Whether both keys describe one surface, parameters within `tolerance`.
bool sameSurface(const SurfaceKey& a, const SurfaceKey& b, double tolerance);

struct FaceMesh {
  std::vector<gp_Pnt> nodes;
  std::vector<std::array<int, 3>> triangles;  // indexes into nodes
  // The face's boundary edges a viewer sees (not seams, not degenerate edges) as polylines of
  // indexes into nodes; an edge between two faces is in both.
  std::vector<std::vector<int>> edges;
  SurfaceKey surface;
};

using Polyline = std::vector<gp_Pnt>;

// Keeps, of the faces' edges, the part's real edges only: where two surfaces meet, or one surface
// folds back on itself. Dropped are the edges between two pieces of one surface (the seams a
// tiled solid's tiles leave on its faces, within one tile or between two) and the edges of faces
// that lie against another face inside the material (two tiles meeting face to face). The faces
// may come from several solids that fill a part together (its tiles); pieces of edges meet where
// they pass within `tolerance` of each other, so the tiles' meshes need not share nodes. A
// polyline a piece of which is dropped is split there.
void keepRealEdges(std::vector<FaceMesh>& faces, double tolerance);

// Meshes every face of `shape` with a chordal deflection of `deflection` model units and an
// angular deflection of `angular` radians, in parallel. The mesh stays on the shape's faces, as
// OCCT keeps it, and a finer one already there is kept. Raises KernelError("Cannot mesh the model
// for " + purpose) when meshing fails.
void meshShape(const TopoDS_Shape& shape, double deflection, double angular, const char* purpose);

// The mesh of every face of a shape meshed before (meshShape), in the order of TopExp_Explorer.
// Raises KernelError("Cannot mesh the model for " + purpose + ": a face has no mesh") when a face
// has none.
std::vector<FaceMesh> faceMeshes(const TopoDS_Shape& shape, const char* purpose);

// The B-rep edges a viewer sees (not seams, not degenerate edges, only real edges as keepRealEdges
// keeps them), each once, as polylines through the mesh nodes of one of its faces, so they lie
// exactly on the shaded surface. An edge of no face, or one whose face has no mesh, is sampled from
// its curve within `deflection`.
std::vector<Polyline> edgePolylines(const TopoDS_Shape& shape, double deflection);

}  // namespace embedded_cad::kernel
