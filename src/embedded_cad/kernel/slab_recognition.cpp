#include "embedded_cad/kernel/slabs.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <algorithm>
#include <cmath>

#include "embedded_cad/kernel/flat_regions.h"
#include "embedded_cad/kernel/support.h"

// Telling a slab from its Open CASCADE solid: a shape that comes from elsewhere (a file, a sweep,
// a Boolean the plane could not do) is kept as a slab when it is one.

namespace embedded_cad::kernel::detail {
namespace {


// Farthest apart the ends of neighbouring edges of a profile may lie.
constexpr double kJoinGap = 1e-9;

bool alongZ(const gp_Dir& direction) { return direction.IsParallel(gp::DZ(), kAngularTolerance); }
bool acrossZ(const gp_Dir& direction) { return direction.IsNormal(gp::DZ(), kAngularTolerance); }

plane::Point flat(const gp_Pnt& p) { return {p.X(), p.Y()}; }


// The edge as it runs in its wire, at level `z`: one plane edge, or two for a full circle. None for
// a curve that is not a line or a circle about Z, or that leaves the level.
std::optional<std::vector<plane::Edge>> planeEdges(const TopoDS_Edge& edge, double z) {
  if (BRep_Tool::Degenerated(edge)) return std::nullopt;
  const BRepAdaptor_Curve curve(edge);
  const bool reversed = edge.Orientation() == TopAbs_REVERSED;
  const double first = curve.FirstParameter();
  const double last = curve.LastParameter();
  const gp_Pnt from = curve.Value(reversed ? last : first);
  const gp_Pnt to = curve.Value(reversed ? first : last);
  if (std::abs(from.Z() - z) > kTolerance || std::abs(to.Z() - z) > kTolerance) return std::nullopt;
  plane::Edge piece;
  piece.start = flat(from);
  piece.end = flat(to);
  if (curve.GetType() == GeomAbs_Line) return std::vector<plane::Edge>{piece};
  if (curve.GetType() != GeomAbs_Circle) return std::nullopt;
  const gp_Circ circle = curve.Circle();
  if (!alongZ(circle.Axis().Direction())) return std::nullopt;
  piece.arc = true;
  piece.centre = flat(circle.Location());
  piece.radius = circle.Radius();
  // Parameters grow counterclockwise about the circle's axis.
  piece.counterClockwise = (circle.Axis().Direction().Z() > 0) != reversed;
  if (last - first < kTwoPi - 1e-9) return std::vector<plane::Edge>{piece};
  plane::Edge second = piece;
  const gp_Pnt middle = curve.Value((first + last) / 2.0);
  piece.end = second.start = flat(middle);
  return std::vector<plane::Edge>{piece, second};
}

// The loops of a planar face at level `z`, outer boundaries counterclockwise and holes clockwise
// seen from +Z, whatever way the face and its wires are oriented.
std::optional<plane::Region> profileOf(const TopoDS_Face& face, double z) {
  const TopoDS_Wire outer = BRepTools::OuterWire(face);
  plane::Region region;
  for (TopoDS_Iterator it(face); it.More(); it.Next()) {
    if (it.Value().ShapeType() != TopAbs_WIRE) return std::nullopt;
    const TopoDS_Wire& wire = TopoDS::Wire(it.Value());
    plane::Loop loop;
    for (BRepTools_WireExplorer edges(wire, face); edges.More(); edges.Next()) {
      const auto pieces = planeEdges(edges.Current(), z);
      if (!pieces) return std::nullopt;
      loop.insert(loop.end(), pieces->begin(), pieces->end());
    }
    if (loop.empty()) return std::nullopt;
    for (std::size_t i = 0; i < loop.size(); ++i) {
      // Edges that meet only within a vertex's tolerance (an arc's end 1e-7 off its line, say)
      // are left to the solid Boolean: the plane subtraction would close the gap its own way and
      // measure otherwise.
      if (distance(loop[i].end, loop[(i + 1) % loop.size()].start) > kJoinGap) return std::nullopt;
    }
    const bool isOuter = wire.IsSame(outer);
    if ((signedArea(loop) > 0.0) != isOuter) loop = reversedLoop(loop);
    region.loops.push_back(std::move(loop));
  }
  return region;
}

}  // namespace

std::optional<Slab> slabOf(const TopoDS_Shape& shape) {
  TopExp_Explorer solids(shape, TopAbs_SOLID);
  if (!solids.More()) return std::nullopt;
  const TopoDS_Shape solid = solids.Current();
  solids.Next();
  if (solids.More()) return std::nullopt;
  TopExp_Explorer shells(solid, TopAbs_SHELL);
  if (!shells.More() || (shells.Next(), shells.More())) return std::nullopt;

  // The caps: one face at each of two levels. Everything else stands along Z.
  std::vector<std::pair<double, TopoDS_Face>> caps;
  for (TopExp_Explorer it(solid, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    const BRepAdaptor_Surface surface(face, false);
    if (surface.GetType() == GeomAbs_Plane) {
      const gp_Pln plane = surface.Plane();
      if (acrossZ(plane.Axis().Direction())) continue;
      if (!alongZ(plane.Axis().Direction())) return std::nullopt;
      caps.emplace_back(plane.Location().Z(), face);
    } else if (surface.GetType() == GeomAbs_Cylinder) {
      if (!alongZ(surface.Cylinder().Axis().Direction())) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (caps.size() != 2) return std::nullopt;
  std::sort(caps.begin(), caps.end(),
            [](const auto& p, const auto& q) { return p.first < q.first; });
  const double bottom = caps[0].first;
  const double top = caps[1].first;
  if (top - bottom <= kTolerance) return std::nullopt;
  std::optional<plane::Region> profile = profileOf(caps[1].second, top);
  if (!profile) return std::nullopt;
  return Slab{std::move(*profile), bottom, top};
}

}  // namespace embedded_cad::kernel::detail
