#pragma once

// The solids of a drawing's group as one indexed triangle mesh, for hosts that hand the part on as
// arrays (the Python module's numpy mesh).

#include <cstdint>
#include <string_view>
#include <vector>

namespace embedded_cad {
class Document;
}

namespace zelmo_python {

// Vertices shared between the triangles that meet there, so a closed solid gives a closed mesh:
// every edge in two triangles, once each way.
struct TriangleMesh {
  std::vector<double> vertices;    // x, y, z of each vertex, drawing units
  std::vector<int32_t> triangles;  // three vertex indexes each, counterclockwise seen from outside
};

// The solids of group `group` meshed as the STL output meshes them (a chordal deflection of 1/1000
// of their box's diagonal, 0.35 rad), the faces' nodes merged where they lie within 1e-9 of that
// diagonal of each other. An empty mesh for a group without solids. Raises automation::Error (the
// CAD's words) when there is no such group or a solid cannot be meshed.
TriangleMesh groupMesh(const embedded_cad::Document& document, std::string_view group);

}  // namespace zelmo_python
