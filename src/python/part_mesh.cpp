/*
 * Turns the solids of a drawing's group into one triangle mesh with shared vertices. groupMesh
 * gathers the solids into a compound, has the kernel mesh it, then passes the nodes of each face
 * through a VertexWelder, which appends new points to the mesh and returns their indices.
 * Triangles are written with those indices, so faces that meet at an edge refer to the same
 * vertices there.
 */
#include "python/part_mesh.h"

#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <array>
#include <cmath>
#include <unordered_map>

#include "automation/error.h"
#include "embedded_cad/host.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/mesh.h"

namespace zelmo_python {

namespace {

namespace host = embedded_cad::host;
namespace kernel = embedded_cad::kernel;

// Merges points closer than `tolerance`: each point is filed under its cell of that size, and a
// new one is compared with the points of the 27 cells around its own.
class VertexWelder {
 public:
  VertexWelder(double tolerance, std::vector<double>& vertices) : cell_(tolerance), vertices_(vertices) {}

  int32_t indexOf(const gp_Pnt& p) {
    const std::array<int64_t, 3> key = cellOf(p);
    // Points within one cell size on an axis lie at most one cell apart: with a size of 1, 0.9 is
    // in cell 0 and 1.1 in cell 1. Looking only in the point's own cell would miss such pairs.
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto found = cells_.find(hash({key[0] + dx, key[1] + dy, key[2] + dz}));
          if (found == cells_.end()) continue;
          for (const int32_t index : found->second)
            if (near(index, p)) return index;
        }
    // Three doubles make a vertex, so with 6 stored the next index is 2. Later points that merge
    // with this one take its coordinates.
    const auto index = static_cast<int32_t>(vertices_.size() / 3);
    vertices_.insert(vertices_.end(), {p.X(), p.Y(), p.Z()});
    cells_[hash(key)].push_back(index);
    return index;
  }

 private:
  std::array<int64_t, 3> cellOf(const gp_Pnt& p) const {
    // floor keeps cells equally wide below zero: −0.5 goes to cell −1, where a plain cast would
    // put it in cell 0.
    return {static_cast<int64_t>(std::floor(p.X() / cell_)), static_cast<int64_t>(std::floor(p.Y() / cell_)),
            static_cast<int64_t>(std::floor(p.Z() / cell_))};
  }
  static uint64_t hash(const std::array<int64_t, 3>& key) {
    uint64_t h = 1469598103934665603ull;
    for (const int64_t k : key) h = (h ^ static_cast<uint64_t>(k)) * 1099511628211ull;
    return h;
  }
  // Compares axis by axis, so merged points may be up to √3 times the tolerance apart. It also
  // rejects points from another cell with the same hash.
  bool near(int32_t index, const gp_Pnt& p) const {
    const double* v = &vertices_[3 * static_cast<size_t>(index)];
    return std::abs(v[0] - p.X()) <= cell_ && std::abs(v[1] - p.Y()) <= cell_ && std::abs(v[2] - p.Z()) <= cell_;
  }

  double cell_;
  std::vector<double>& vertices_;
  // Cells by hash: two cells that share one only cost a comparison more.
  std::unordered_map<uint64_t, std::vector<int32_t>> cells_;
};

}  // namespace

TriangleMesh groupMesh(const embedded_cad::Document& document, std::string_view group) {
  std::vector<std::string> handles;
  bool found = false;
  for (const host::GroupInfo& info : host::listGroups(document)) {
    if (info.name != group) continue;
    handles = info.handles;
    found = true;
  }
  // A missing group is an error, while a group without solids gives an empty mesh.
  if (!found) throw automation::cadFailure("Key not found");

  BRep_Builder builder;
  TopoDS_Compound solids;
  // The compound must be initialised before Add can put anything in it.
  builder.MakeCompound(solids);
  bool any = false;
  for (const std::string& handle : handles) {
    const TopoDS_Shape shape = host::entityShape(document, handle);
    // Only solids are taken; an entity may hold several or none.
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      builder.Add(solids, it.Current());
      any = true;
    }
  }
  TriangleMesh mesh;
  if (!any) return mesh;
  try {
    kernel::guarded("meshing the part", [&] {
    Bnd_Box box;
    BRepBndLib::Add(solids, box);
    if (box.IsVoid()) return;
    const double diagonal = std::sqrt(box.SquareExtent());
    // Both sizes follow the part: a diagonal of 200 gives 0.2 here and 2e-7 for the welding. The
    // lower bounds keep them above zero for a tiny part.
    kernel::meshShape(solids, std::max(diagonal * 1e-3, 1e-6), 0.35, "the part's mesh");
    VertexWelder welder(std::max(diagonal * 1e-9, 1e-12), mesh.vertices);
    for (const kernel::FaceMesh& face : kernel::faceMeshes(solids, "the part's mesh")) {
      // Maps the face's own node numbers to vertex numbers in the whole mesh.
      std::vector<int32_t> index(face.nodes.size());
      for (size_t i = 0; i < face.nodes.size(); ++i) index[i] = welder.indexOf(face.nodes[i]);
      for (const std::array<int, 3>& t : face.triangles) {
        const int32_t a = index[t[0]], b = index[t[1]], c = index[t[2]];
        if (a == b || b == c || a == c) continue;  // a sliver the merge closed up
        mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
      }
    }
    });
  } catch (const kernel::KernelError& error) {
    // Callers get a meshing failure as the same kind of error as a missing group.
    throw automation::cadFailure(error.what());
  }
  return mesh;
}

}  // namespace zelmo_python
