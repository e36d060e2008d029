// The edges the picture and the viewer draw of a tiled part: every real edge of the part, and
// nothing where its tiles meet, whether the tiles are meshed one by one (the viewer), fused (the
// picture) or left unfused (the picture when fusing leaves them apart).

#include <gtest/gtest.h>

#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "embedded_cad/kernel/mesh.h"
#include "embedded_cad/kernel/solid.h"
#include "embedded_cad/kernel/sweeps.h"

namespace embedded_cad::kernel {
namespace {

constexpr double kDeflection = 0.02;
// A drawn point lies on a real edge within this: the chords of a radius-4 circle stay within the
// deflection of it.
constexpr double kOnEdge = 0.05;
constexpr double kHoleRadius = 4.0, kHoleDepth = 10.0;

// The part: a 100 x 60 x 20 block, top at z = 0, with eight blind holes of radius 4, 10 deep, on a
// circle of radius 20 about (50, 30). Two holes sit on x = 50, where the block's first tile split
// goes, so tiles meet across holes as well as across flat faces.
gp_Pnt holeCentre(int k) {
  const double angle = k * std::numbers::pi / 4;
  return {50 + 20 * std::cos(angle), 30 + 20 * std::sin(angle), 0};
}

Solid holeCircle() {
  Solid part(box(gp_Pnt(50, 30, -10), 100, 60, 20), Tiling::standard());
  for (int k = 0; k < 8; ++k) {
    const gp_Pnt c = holeCentre(k);
    // From 10 below the top to 10 above it: no face of the tool on the block's top.
    const Solid hole(cylinder(gp_Pnt(c.X(), c.Y(), 0), kHoleRadius, 2 * kHoleDepth));
    part = part.boolean(hole, BooleanOperation::kSubtraction);
  }
  return part;
}

// Whether p lies on one of the part's edges worked out by hand: the block's twelve, and each
// hole's rim (z = 0) and floor circle (z = -10).
bool onRealEdge(const gp_Pnt& p) {
  const auto at = [](double v, double a, double b) {
    return std::abs(v - a) <= kOnEdge || std::abs(v - b) <= kOnEdge;
  };
  const int bounds = at(p.X(), 0, 100) + at(p.Y(), 0, 60) + at(p.Z(), -20, 0);
  if (bounds >= 2) return true;
  for (int k = 0; k < 8; ++k) {
    const gp_Pnt c = holeCentre(k);
    if (std::abs(std::hypot(p.X() - c.X(), p.Y() - c.Y()) - kHoleRadius) <= kOnEdge &&
        at(p.Z(), 0, -kHoleDepth))
      return true;
  }
  return false;
}

// Points along every real edge, 1 mm apart on the block's edges, 32 round each circle.
std::vector<gp_Pnt> realEdgeSamples() {
  std::vector<gp_Pnt> samples;
  const double size[3] = {100, 60, 20}, low[3] = {0, 0, -20};
  for (int axis = 0; axis < 3; ++axis) {
    for (int corner = 0; corner < 4; ++corner) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      for (double t = 0.5; t < size[axis]; t += 1.0) {
        double xyz[3];
        xyz[axis] = low[axis] + t;
        xyz[u] = low[u] + (corner & 1 ? size[u] : 0);
        xyz[v] = low[v] + (corner & 2 ? size[v] : 0);
        samples.emplace_back(xyz[0], xyz[1], xyz[2]);
      }
    }
  }
  for (int k = 0; k < 8; ++k) {
    const gp_Pnt c = holeCentre(k);
    for (int i = 0; i < 32; ++i) {
      const double a = 2 * std::numbers::pi * (i + 0.5) / 32;
      for (double z : {0.0, -kHoleDepth})
        samples.emplace_back(c.X() + kHoleRadius * std::cos(a), c.Y() + kHoleRadius * std::sin(a), z);
    }
  }
  return samples;
}

using Polylines = std::vector<std::vector<gp_Pnt>>;

Polylines faceEdges(const std::vector<FaceMesh>& faces) {
  Polylines lines;
  for (const FaceMesh& face : faces)
    for (const std::vector<int>& edge : face.edges) {
      std::vector<gp_Pnt>& line = lines.emplace_back();
      for (int node : edge) line.push_back(face.nodes[node]);
    }
  return lines;
}

// Each tile meshed on its own, all the tiles' faces together.
std::vector<FaceMesh> tileFaces(const Solid& part) {
  std::vector<FaceMesh> faces;
  for (const TopoDS_Shape& tile : part.tileShapes()) {
    meshShape(tile, kDeflection, 0.3, "the test");
    for (FaceMesh& face : faceMeshes(tile, "the test")) faces.push_back(std::move(face));
  }
  return faces;
}

TopoDS_Shape tilesUnfused(const Solid& part) {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  for (const TopoDS_Shape& tile : part.tileShapes()) builder.Add(all, tile);
  return all;
}

double distanceToSegment(const gp_Pnt& p, const gp_Pnt& a, const gp_Pnt& b) {
  const gp_Vec ab(a, b), ap(a, p);
  const double t = ab.SquareMagnitude() > 0 ? std::clamp(ap.Dot(ab) / ab.SquareMagnitude(), 0.0, 1.0) : 0.0;
  return p.Distance(a.Translated(t * ab));
}

// The points of `lines` (nodes and the middles of their pieces) off every real edge.
int pointsOffTheEdges(const Polylines& lines) {
  int off = 0;
  for (const auto& line : lines)
    for (std::size_t i = 0; i < line.size(); ++i) {
      off += !onRealEdge(line[i]);
      if (i + 1 < line.size()) off += !onRealEdge(line[i].Translated(0.5 * gp_Vec(line[i], line[i + 1])));
    }
  return off;
}

// The samples of real edges that no drawn piece passes by.
int realEdgesMissed(const Polylines& lines) {
  int missed = 0;
  for (const gp_Pnt& p : realEdgeSamples()) {
    bool drawn = false;
    for (const auto& line : lines)
      for (std::size_t i = 0; i + 1 < line.size() && !drawn; ++i)
        drawn = distanceToSegment(p, line[i], line[i + 1]) <= kOnEdge;
    missed += !drawn;
  }
  return missed;
}

TEST(RealEdges, TiledHoleCircleShowsItsEdgesAndNoSeam) {
  const Solid part = holeCircle();
  ASSERT_GT(part.tileCount(), 1);
  // Meshed tile by tile, the faces' own edges include where the tiles meet: what is to be left out.
  ASSERT_GT(pointsOffTheEdges(faceEdges(tileFaces(part))), 0);

  struct Way {
    const char* name;
    std::function<Polylines()> drawn;
  };
  const Way ways[] = {
      {"tiles meshed one by one",
       [&] {
         std::vector<FaceMesh> faces = tileFaces(part);
         keepRealEdges(faces, kDeflection);
         return faceEdges(faces);
       }},
      {"the tiles fused",
       [&] {
         const TopoDS_Shape whole = part.shape();
         meshShape(whole, kDeflection, 0.3, "the test");
         return edgePolylines(whole, kDeflection);
       }},
      {"the tiles unfused",
       [&] {
         const TopoDS_Shape tiles = tilesUnfused(part);
         meshShape(tiles, kDeflection, 0.3, "the test");
         return edgePolylines(tiles, kDeflection);
       }},
  };
  for (const Way& way : ways) {
    const Polylines lines = way.drawn();
    EXPECT_EQ(pointsOffTheEdges(lines), 0) << way.name;
    EXPECT_EQ(realEdgesMissed(lines), 0) << way.name;
  }
}

}  // namespace
}  // namespace embedded_cad::kernel
