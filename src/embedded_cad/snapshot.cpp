#include "embedded_cad/snapshot.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <Bnd_Box.hxx>
#include <TopExp_Explorer.hxx>
#include <algorithm>
#include <cmath>
#include <gp_Quaternion.hxx>
#include <gp_Trsf.hxx>
#include <utility>

#include "embedded_cad/host.h"
#include "embedded_cad/kernel/mesh.h"
#include "embedded_cad/model.h"

namespace embedded_cad::host {

namespace {

constexpr double kRelativeDeflection = 1.0 / 2000;
constexpr double kAngularDeflection = 0.3;
constexpr const char* kPurpose = "the viewer";

bool hasFaces(const TopoDS_Shape& shape) { return TopExp_Explorer(shape, TopAbs_FACE).More(); }

std::shared_ptr<Entity> liveSolid(const Document& document, std::string_view handle) {
  std::shared_ptr<Entity> entity = document.findEntity(handle);
  if (!entity || entity->erased() || entity->kind() != EntityKind::kSolid ||
      !hasFaces(entity->solid().shape()))
    return nullptr;
  return entity;
}

std::array<std::uint8_t, 3> displayColor(const Entity& entity) {
  const kernel::Rgb rgb = entity.color().displayRgb();
  return {rgb.r, rgb.g, rgb.b};
}

SolidMesh::Point pointOf(const gp_Pnt& p, const gp_Trsf& placement) {
  const gp_Pnt placed = p.Transformed(placement);
  return {static_cast<float>(placed.X()), static_cast<float>(placed.Y()),
          static_cast<float>(placed.Z())};
}

}  // namespace

SnapshotMesher::SnapshotMesher(double deflection)
    : deflection_(deflection), fixed_(deflection > 0) {
  if (!std::isfinite(deflection) || deflection < 0) throw automation::cadFailure(kInvalidInput);
}

void SnapshotMesher::fitDeflection(const std::vector<TopoDS_Shape>& shapes) {
  if (fixed_) return;
  Bnd_Box box;
  for (const TopoDS_Shape& shape : shapes) BRepBndLib::Add(shape, box);
  if (box.IsVoid()) return;
  // Only ever coarser: the stock appearing after a small placeholder sets it once, and from then on
  // unchanged solids mesh to the same triangles.
  deflection_ = std::max({deflection_, std::sqrt(box.SquareExtent()) * kRelativeDeflection, 1e-6});
}

std::vector<std::shared_ptr<const SolidMesh>> SnapshotMesher::visibleSolids(
    const Document& document, std::string_view except) {
  return cadCall([&] {
    std::vector<std::shared_ptr<Entity>> solids;
    std::vector<TopoDS_Shape> shapes;
    for (const auto& entity : document.entities()) {
      if (entity->kind() != EntityKind::kSolid || !entity->isVisible() ||
          entity->handle() == except)
        continue;
      if (!hasFaces(entity->solid().shape())) continue;
      solids.push_back(entity);
      shapes.push_back(entity->solid().shape());
    }
    fitDeflection(shapes);
    std::vector<std::shared_ptr<const SolidMesh>> meshes;
    std::map<std::string, Cached, std::less<>> kept;  // only what this snapshot shows stays cached
    for (const auto& entity : solids) {
      const TopoDS_Shape shape = entity->solid().shape();
      const auto cached = placed_.find(entity->handle());
      std::shared_ptr<const SolidMesh> mesh =
          cached != placed_.end() && cached->second.shape.IsEqual(shape)
              ? cached->second.mesh
              : meshOf(shape, entity->handle(), displayColor(*entity), /*placed=*/true);
      kept[entity->handle()] = {shape, mesh};
      meshes.push_back(std::move(mesh));
    }
    placed_ = std::move(kept);
    return meshes;
  });
}

std::shared_ptr<const SolidMesh> SnapshotMesher::unplacedSolid(const Document& document,
                                                               std::string_view handle) {
  return cadCall([&]() -> std::shared_ptr<const SolidMesh> {
    const std::shared_ptr<Entity> entity = liveSolid(document, handle);
    if (!entity) return nullptr;
    const TopoDS_Shape shape = entity->solid().shape().Located(TopLoc_Location());
    const auto cached = unplaced_.find(handle);
    if (cached != unplaced_.end() && cached->second.shape.IsEqual(shape))
      return cached->second.mesh;
    fitDeflection({shape});
    std::shared_ptr<const SolidMesh> mesh =
        meshOf(shape, entity->handle(), displayColor(*entity), /*placed=*/false);
    unplaced_.clear();  // one tool at a time is what a run has
    unplaced_[std::string(handle)] = {shape, mesh};
    return mesh;
  });
}

std::optional<Placement> SnapshotMesher::placementOf(const Document& document,
                                                     std::string_view handle) {
  return cadCall([&]() -> std::optional<Placement> {
    const std::shared_ptr<Entity> entity = liveSolid(document, handle);
    if (!entity) return std::nullopt;
    const TopoDS_Shape shape = entity->solid().shape();
    const gp_Trsf motion = shape.Location().Transformation();
    const gp_XYZ move = motion.TranslationPart();
    const gp_Quaternion turn = motion.GetRotation();
    return Placement{{move.X(), move.Y(), move.Z()}, {turn.X(), turn.Y(), turn.Z(), turn.W()}};
  });
}

std::shared_ptr<const SolidMesh> SnapshotMesher::meshOf(const TopoDS_Shape& shape,
                                                        const std::string& handle,
                                                        std::array<std::uint8_t, 3> color,
                                                        bool placed) {
  // The copy has faces of its own, so the mesh lands on them and not on the drawing's solid.
  const TopoDS_Shape local =
      BRepBuilderAPI_Copy(shape.Located(TopLoc_Location()), /*copyGeom=*/false, /*copyMesh=*/false)
          .Shape();
  kernel::meshShape(local, deflection_, kAngularDeflection, kPurpose);
  const gp_Trsf placement = placed ? shape.Location().Transformation() : gp_Trsf();

  auto mesh = std::make_shared<SolidMesh>();
  mesh->handle = handle;
  mesh->color = color;
  for (const kernel::FaceMesh& face : kernel::faceMeshes(local, kPurpose)) {
    SolidMesh::Face out;
    out.nodes.reserve(face.nodes.size());
    for (const gp_Pnt& node : face.nodes) out.nodes.push_back(pointOf(node, placement));
    out.triangles.reserve(face.triangles.size());
    for (const auto& t : face.triangles) {
      // A mirroring placement turns the winding inside out.
      if (placement.IsNegative())
        out.triangles.push_back({std::uint32_t(t[0]), std::uint32_t(t[2]), std::uint32_t(t[1])});
      else
        out.triangles.push_back({std::uint32_t(t[0]), std::uint32_t(t[1]), std::uint32_t(t[2])});
    }
    for (const std::vector<int>& edge : face.edges)
      out.edges.emplace_back(edge.begin(), edge.end());
    mesh->faces.push_back(std::move(out));
  }
  return mesh;
}

std::size_t faceHash(const SolidMesh::Face& face) {
  std::uint64_t hash = 1469598103934665603ULL;
  const auto add = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
  };
  add(face.nodes.data(), face.nodes.size() * sizeof(face.nodes[0]));
  add(face.triangles.data(), face.triangles.size() * sizeof(face.triangles[0]));
  for (const auto& edge : face.edges) {
    const std::size_t points = edge.size();
    add(&points, sizeof points);
    add(edge.data(), edge.size() * sizeof(edge[0]));
  }
  return static_cast<std::size_t>(hash);
}

double GroupVolume::of(const Document& document) {
  std::vector<std::pair<std::string, std::uint64_t>> solids;
  if (const auto group = document.findGroup(group_)) {
    for (const auto& entity : group->memberList())
      if (entity->kind() == EntityKind::kSolid)
        solids.emplace_back(entity->handle(), entity->geometryRevision());
  }
  if (valid_ && document_ == &document && solids == measured_) return volume_;
  volume_ = groupVolume(document, group_);
  document_ = &document;
  measured_ = std::move(solids);
  valid_ = true;
  return volume_;
}

}  // namespace embedded_cad::host
