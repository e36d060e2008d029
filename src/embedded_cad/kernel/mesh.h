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
struct FaceMesh {
  std::vector<gp_Pnt> nodes;
  std::vector<std::array<int, 3>> triangles;  // indexes into nodes
  // The face's boundary edges a viewer sees (not seams, not degenerate edges) as polylines of
  // indexes into nodes; an edge between two faces is in both.
  std::vector<std::vector<int>> edges;
};

using Polyline = std::vector<gp_Pnt>;

// Meshes every face of `shape` with a chordal deflection of `deflection` model units and an
// angular deflection of `angular` radians, in parallel. The mesh stays on the shape's faces, as
// OCCT keeps it, and a finer one already there is kept. Raises KernelError("Cannot mesh the model
// for " + purpose) when meshing fails.
void meshShape(const TopoDS_Shape& shape, double deflection, double angular, const char* purpose);

// The mesh of every face of a shape meshed before (meshShape), in the order of TopExp_Explorer.
// Raises KernelError("Cannot mesh the model for " + purpose + ": a face has no mesh") when a face
// has none.
std::vector<FaceMesh> faceMeshes(const TopoDS_Shape& shape, const char* purpose);

// The B-rep edges a viewer sees (not seams, not degenerate edges), each once, as polylines through
// the mesh nodes of one of its faces, so they lie exactly on the shaded surface. An edge of no
// face, or one whose face has no mesh, is sampled from its curve within `deflection`.
std::vector<Polyline> edgePolylines(const TopoDS_Shape& shape, double deflection);

}  // namespace embedded_cad::kernel
