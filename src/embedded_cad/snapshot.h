#pragma once

// Triangle meshes of a drawing for a viewer that replays a run: snapshots of the solids as the run
// goes, and the tool as one mesh moved about. Host side, plain C++, with the conventions of host.h
// (drawing units, every failure an automation::Error in the CAD's words, single-threaded).

#include <Bnd_Box.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/mesh.h"

namespace embedded_cad {
class Document;
class Entity;

namespace host {

// One solid as triangles. Coordinates in single precision: a millionth of a 100 mm part is far
// below what a screen shows.
struct SolidMesh {
  using Point = std::array<float, 3>;
  // One B-rep face: its own nodes (not shared with its neighbours, so shading is sharp between
  // faces), triangles wound counterclockwise seen from outside the material, and its boundary
  // edges a viewer sees as polylines through its nodes (an edge between two faces is in both, so
  // a face that did not change carries its edges with it from one snapshot to the next).
  struct Face {
    std::vector<Point> nodes;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::vector<std::uint32_t>> edges;
    friend bool operator==(const Face&, const Face&) = default;
  };
  std::string handle;
  std::array<std::uint8_t, 3> color{};  // red, green, blue: the colour the PNG picture draws it in
  std::vector<Face> faces;
};

// A hash of a face's mesh (FNV-1a over its numbers): equal faces hash equal.
std::size_t faceHash(const SolidMesh::Face& face);

// Where a solid is: its mesh in its own frame turned by `rotation` (a unit quaternion x, y, z, w)
// about the origin, then moved by `translation`.
struct Placement {
  std::array<double, 3> translation{0, 0, 0};
  std::array<double, 4> rotation{0, 0, 0, 1};
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Meshes solids of a drawing for snapshots, with one chordal deflection for the whole run (so a
// solid that did not change meshes to the same triangles at every snapshot) and 0.3 rad angular
// deflection. Meshing works on a copy of each solid: the drawing's shapes keep no mesh of ours, so
// the STL and PNG outputs come out as they would without a viewer. A tiled solid is meshed tile by
// tile, never fused, and a tile is meshed once for as long as it lives: a snapshot meshes only the
// tiles cut since the one before. Its edges are the solid's real edges, none where tiles meet.
class SnapshotMesher {
 public:
  // deflection: model units; 0 (the default) chooses 1/2000 of the diagonal of the box around the
  // solids meshed, grown (never shrunk) as larger solids appear, so a small placeholder meshed
  // before the stock does not set it. Raises "Invalid input" for a negative or non-finite value.
  explicit SnapshotMesher(double deflection = 0);

  // Every visible solid of model space with geometry (not an empty Boolean result), placed, in
  // model space order, except the one whose handle is `except` (the tool, drawn on its own).
  std::vector<std::shared_ptr<const SolidMesh>> visibleSolids(const Document& document,
                                                              std::string_view except = {});

  // The solid `handle` in its own frame, its placement not applied (placementOf gives it), so a
  // tool that only moves is meshed once. None when the drawing has no live solid with geometry of
  // that handle.
  std::shared_ptr<const SolidMesh> unplacedSolid(const Document& document, std::string_view handle);

  // The placement of the live solid `handle`; none when there is no such solid.
  static std::optional<Placement> placementOf(const Document& document, std::string_view handle);

  // The chordal deflection in use; 0 until it is chosen.
  double deflection() const { return deflection_; }

 private:
  struct Cached {
    TopoDS_Shape shape;  // as meshed, so an unchanged shape is recognised
    std::shared_ptr<const SolidMesh> mesh;
  };
  // A placed solid as meshed: its tiles (in its frame), placement and colour.
  struct CachedSolid {
    std::vector<TopoDS_Shape> tiles;
    gp_Trsf placement;
    std::array<std::uint8_t, 3> color{};
    std::shared_ptr<const SolidMesh> mesh;
  };
  // Grows the deflection to that of `shapes`' common box, unless it was given.
  void fitDeflection(const std::vector<TopoDS_Shape>& shapes);
  void fitDeflection(const Bnd_Box& box);
  // `shape` meshed in its own frame, its placement not applied.
  std::shared_ptr<const SolidMesh> meshOf(const TopoDS_Shape& shape, const std::string& handle,
                                          std::array<std::uint8_t, 3> color);
  // The solid of `entity` placed, from its tiles' meshes (those not meshed yet meshed now).
  std::shared_ptr<const SolidMesh> placedMeshOf(const Entity& entity);

  double deflection_;
  bool fixed_;
  std::map<std::string, CachedSolid, std::less<>> placed_;  // by handle
  std::map<std::string, Cached, std::less<>> unplaced_;     // by handle
  // Each tile's faces in its solid's frame, by the tile's shape; only the tiles of the last
  // snapshot stay.
  std::map<const void*, std::pair<TopoDS_Shape, std::vector<kernel::FaceMesh>>> tileFaces_;
};

// The volume of the solids of a group, measured again only when its members or their geometry
// changed (Entity::geometryRevision): a run measures it after every call, and most calls (moves of
// the tool) leave the workpiece as it was.
class GroupVolume {
 public:
  explicit GroupVolume(std::string group) : group_(std::move(group)) {}
  // As host::groupVolume; raises the CAD's automation::Error when measuring fails.
  double of(const Document& document);

 private:
  std::string group_;
  const Document* document_ = nullptr;  // measured in
  // Each solid by handle (unique in a drawing, never reused) and its revision.
  std::vector<std::pair<std::string, std::uint64_t>> measured_;
  double volume_ = 0;
  bool valid_ = false;
};

}  // namespace host
}  // namespace embedded_cad
