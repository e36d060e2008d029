/*
 * Turns a drawing's solids into single-precision triangle meshes for the viewer and reuses earlier
 * work between snapshots. Visible solids are meshed tile by tile: the triangles are cached per
 * tile, then gathered and placed per solid, so a local change costs only the tiles it replaced. A
 * single solid can also be had without its placement, which is then asked for separately as it
 * moves. The deflection is fitted before meshing, because all the meshes read it from the mesher.
 * Group volumes are likewise measured again only after a change.
 */
#include "embedded_cad/snapshot.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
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

// Absent, erased, of another kind or without faces all give nullptr, which the callers pass on as
// an empty answer, not an error. The kind is tested before solid(), which would throw on a curve
// or region.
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

// The placement is applied in double precision and only the result is narrowed, so coordinates are
// rounded to float once.
SolidMesh::Point pointOf(const gp_Pnt& p, const gp_Trsf& placement) {
  const gp_Pnt placed = p.Transformed(placement);
  return {static_cast<float>(placed.X()), static_cast<float>(placed.Y()),
          static_cast<float>(placed.Z())};
}

// The translation is compared with zero tolerance, so even a tiny move counts as a change. A
// quaternion carries neither scale nor mirroring, hence the two further tests.
bool samePlacement(const gp_Trsf& a, const gp_Trsf& b) {
  return a.TranslationPart().IsEqual(b.TranslationPart(), 0) && a.GetRotation().IsEqual(b.GetRotation()) &&
         a.ScaleFactor() == b.ScaleFactor() && a.IsNegative() == b.IsNegative();
}

// One face's mesh as the viewer takes it: in single precision, placed.
SolidMesh::Face meshFace(const kernel::FaceMesh& face, const gp_Trsf& placement) {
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
  for (const std::vector<int>& edge : face.edges) out.edges.emplace_back(edge.begin(), edge.end());
  return out;
}

}  // namespace

SnapshotMesher::SnapshotMesher(double deflection)
    : deflection_(deflection), fixed_(deflection > 0) {
  // Zero passes and means that the deflection is fitted to the shapes; a positive value stays
  // fixed for the mesher's life.
  if (!std::isfinite(deflection) || deflection < 0) throw automation::cadFailure(kInvalidInput);
}

void SnapshotMesher::fitDeflection(const std::vector<TopoDS_Shape>& shapes) {
  // Tested here as well as in the overload below, so that a fixed deflection spares measuring the
  // shapes.
  if (fixed_) return;
  Bnd_Box box;
  for (const TopoDS_Shape& shape : shapes) BRepBndLib::Add(shape, box);
  fitDeflection(box);
}

// A box with a diagonal of 500 gives 500 / 2000 = 0.25; a later one of 1000 raises it to 0.5, and
// one of 200 after that leaves 0.5. Meshes already cached are not redone when the value grows. The
// 1e-6 keeps it above zero for a box without extent.
void SnapshotMesher::fitDeflection(const Bnd_Box& box) {
  if (fixed_ || box.IsVoid()) return;
  // Only ever coarser: the stock appearing after a small placeholder sets it once, and from then on
  // unchanged solids mesh to the same triangles.
  deflection_ = std::max({deflection_, std::sqrt(box.SquareExtent()) * kRelativeDeflection, 1e-6});
}

std::vector<std::shared_ptr<const SolidMesh>> SnapshotMesher::visibleSolids(
    const Document& document, std::string_view except) {
  return cadCall([&] {
    std::vector<std::shared_ptr<Entity>> solids;
    Bnd_Box box;  // from the boxes the tiles keep: no solid is measured for it
    for (const auto& entity : document.entities()) {
      if (entity->kind() != EntityKind::kSolid || !entity->isVisible() ||
          entity->handle() == except || entity->solid().tileCount() == 0)
        continue;
      const kernel::BoundingBox enclosing = entity->solid().enclosingBox();
      if (enclosing.empty) continue;
      box.Add(enclosing.min);
      box.Add(enclosing.max);
      solids.push_back(entity);
    }
    // Must come before any placedMeshOf, which meshes with deflection_. The box spans all the
    // solids shown, so new tiles of a small solid are meshed as coarsely as those of a large one.
    fitDeflection(box);
    std::vector<std::shared_ptr<const SolidMesh>> meshes;
    for (const auto& entity : solids) {
      if (std::shared_ptr<const SolidMesh> mesh = placedMeshOf(*entity)) meshes.push_back(std::move(mesh));
    }
    // Only what this snapshot shows stays cached.
    std::erase_if(placed_, [&](const auto& entry) {
      return std::none_of(solids.begin(), solids.end(),
                          [&](const auto& entity) { return entity->handle() == entry.first; });
    });
    // Runs after placed_ is pruned, since the tiles worth keeping are those its remaining solids
    // use. A tile used by two solids is kept once: insert ignores a key already there.
    std::map<const void*, std::pair<TopoDS_Shape, std::vector<kernel::FaceMesh>>> kept;
    for (const auto& [handle, cached] : placed_)
      for (const TopoDS_Shape& tile : cached.tiles)
        if (const auto found = tileFaces_.find(tile.TShape().get()); found != tileFaces_.end())
          kept.insert(*found);
    tileFaces_ = std::move(kept);
    return meshes;
  });
}

// Looks in two caches. If tiles, colour and placement all match the last snapshot, the same mesh
// object is returned. Otherwise only tiles missing from tileFaces_ are meshed, and the solid is
// put together again from the cached faces; a new colour or placement alone meshes nothing.
std::shared_ptr<const SolidMesh> SnapshotMesher::placedMeshOf(const Entity& entity) {
  const kernel::Solid& solid = entity.solid();
  CachedSolid now{solid.tileShapes(), solid.placement(), displayColor(entity), nullptr};
  if (now.tiles.empty()) return nullptr;
  // Tiles are compared in order and by identity (IsSame), never by geometry, so the test stays
  // cheap. A tile rebuilt with equal geometry counts as changed.
  const auto sameTiles = [&](const CachedSolid& cached) {
    return cached.tiles.size() == now.tiles.size() && cached.color == now.color &&
           samePlacement(cached.placement, now.placement) &&
           std::equal(cached.tiles.begin(), cached.tiles.end(), now.tiles.begin(),
                      [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return a.IsSame(b); });
  };
  if (const auto cached = placed_.find(entity.handle()); cached != placed_.end() && sameTiles(cached->second))
    return cached->second.mesh;

  // The tiles not meshed yet, in one go: the mesher works on them in parallel. Each is a copy, so
  // the mesh lands on it and not on the drawing's solid.
  std::vector<std::pair<const TopoDS_Shape*, TopoDS_Shape>> fresh;
  BRep_Builder builder;
  TopoDS_Compound copies;
  builder.MakeCompound(copies);
  for (const TopoDS_Shape& tile : now.tiles) {
    if (tileFaces_.count(tile.TShape().get())) continue;
    // The copy has new topology but shares the surfaces and curves. The pointer reaches into
    // now.tiles, so now must not be moved from until the loop below has used it.
    fresh.emplace_back(&tile, BRepBuilderAPI_Copy(tile, /*copyGeom=*/false, /*copyMesh=*/false).Shape());
    builder.Add(copies, fresh.back().second);
  }
  if (!fresh.empty()) {
    kernel::meshShape(copies, deflection_, kAngularDeflection, kPurpose);
    // The entry holds the tile itself beside its faces: this keeps the TShape alive, so its
    // address, the key, cannot pass to another shape while the entry exists.
    for (const auto& [tile, copy] : fresh)
      tileFaces_[tile->TShape().get()] = {*tile, kernel::faceMeshes(copy, kPurpose)};
  }

  std::vector<kernel::FaceMesh> faces;
  for (const TopoDS_Shape& tile : now.tiles) {
    // at() finds every tile, as each was either cached before or added just above.
    const auto& tileFaces = tileFaces_.at(tile.TShape().get()).second;
    faces.insert(faces.end(), tileFaces.begin(), tileFaces.end());
  }
  // Works on the faces of all tiles together, and on copies, so tileFaces_ keeps its edges as
  // meshed for the next time the solid is put together.
  kernel::keepRealEdges(faces, deflection_);

  auto mesh = std::make_shared<SolidMesh>();
  mesh->handle = entity.handle();
  mesh->color = now.color;
  const gp_Trsf& placement = now.placement;
  for (const kernel::FaceMesh& face : faces) mesh->faces.push_back(meshFace(face, placement));
  now.mesh = mesh;
  placed_[entity.handle()] = std::move(now);
  return mesh;
}

std::shared_ptr<const SolidMesh> SnapshotMesher::unplacedSolid(const Document& document,
                                                               std::string_view handle) {
  return cadCall([&]() -> std::shared_ptr<const SolidMesh> {
    const std::shared_ptr<Entity> entity = liveSolid(document, handle);
    if (!entity) return nullptr;
    // With the location stripped, a solid that only moved compares equal to the cached shape and
    // keeps its mesh; the move shows in placementOf alone.
    const TopoDS_Shape shape = entity->solid().shape().Located(TopLoc_Location());
    const auto cached = unplaced_.find(handle);
    if (cached != unplaced_.end() && cached->second.shape.IsEqual(shape))
      return cached->second.mesh;
    fitDeflection({shape});
    std::shared_ptr<const SolidMesh> mesh =
        meshOf(shape, entity->handle(), displayColor(*entity));
    unplaced_.clear();  // one tool at a time is what a run has
    unplaced_[std::string(handle)] = {shape, mesh};
    return mesh;
  });
}

// Gives the location that unplacedSolid strips, so the two together put the mesh where the solid
// stands. The turn is a quaternion in the order x, y, z, w; scale is not passed on.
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
                                                        std::array<std::uint8_t, 3> color) {
  // The copy has faces of its own, so the mesh lands on them and not on the drawing's solid.
  const TopoDS_Shape local =
      BRepBuilderAPI_Copy(shape.Located(TopLoc_Location()), /*copyGeom=*/false, /*copyMesh=*/false)
          .Shape();
  kernel::meshShape(local, deflection_, kAngularDeflection, kPurpose);

  auto mesh = std::make_shared<SolidMesh>();
  mesh->handle = handle;
  mesh->color = color;
  std::vector<kernel::FaceMesh> faces = kernel::faceMeshes(local, kPurpose);
  kernel::keepRealEdges(faces, deflection_);
  // The identity placement leaves the nodes in the solid's own frame.
  for (const kernel::FaceMesh& face : faces) mesh->faces.push_back(meshFace(face, gp_Trsf()));
  return mesh;
}

// Hashes the raw bytes in order, so the same triangles listed in another order, or 0.0 against
// -0.0, give another value. Equal hashes do not prove equal faces.
std::size_t faceHash(const SolidMesh::Face& face) {
  std::uint64_t hash = 1469598103934665603ULL;
  const auto add = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
  };
  add(face.nodes.data(), face.nodes.size() * sizeof(face.nodes[0]));
  add(face.triangles.data(), face.triangles.size() * sizeof(face.triangles[0]));
  for (const auto& edge : face.edges) {
    // The length goes in before the points, so that edges {1, 2}, {3} and {1}, {2, 3} feed
    // different bytes.
    const std::size_t points = edge.size();
    add(&points, sizeof points);
    add(edge.data(), edge.size() * sizeof(edge[0]));
  }
  return static_cast<std::size_t>(hash);
}

// The key is the handle and geometry revision of each solid in the group, in order. With 20 at
// revision 3, a Boolean on it makes the revision 4, the lists differ and the group is measured
// again. A missing group gives an empty list, which is cached like any other.
double GroupVolume::of(const Document& document) {
  std::vector<std::pair<std::string, std::uint64_t>> solids;
  if (const auto group = document.findGroup(group_)) {
    for (const auto& entity : group->memberList())
      if (entity->kind() == EntityKind::kSolid)
        solids.emplace_back(entity->handle(), entity->geometryRevision());
  }
  // valid_ matters on the first call, when an empty list would otherwise match the empty
  // measured_.
  if (valid_ && document_ == &document && solids == measured_) return volume_;
  // Measured before the key is stored: if this throws, the old key and volume still belong
  // together.
  volume_ = groupVolume(document, group_);
  document_ = &document;
  measured_ = std::move(solids);
  valid_ = true;
  return volume_;
}

}  // namespace embedded_cad::host
