#include "embedded_cad/kernel/deviation.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <algorithm>

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace {

using detail::kVolumeEpsilon;

// Sample points of a piece, and half the widest step between neighbouring ones.
struct Samples {
  std::vector<gp_Pnt> points;
  double bound = 0;
};

int pointsAlong(double length, const DepthSampling& sampling) {
  const double wanted = std::ceil(length / sampling.spacing) + 1;
  return static_cast<int>(std::clamp(wanted, 2.0, static_cast<double>(std::max(2, sampling.gridPoints))));
}

double diagonalOf(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  return box.IsVoid() ? 0.0 : std::sqrt(box.SquareExtent());
}

void sampleEdge(const TopoDS_Edge& edge, const DepthSampling& sampling, Samples& out) {
  if (BRep_Tool::Degenerated(edge)) return;
  const BRepAdaptor_Curve curve(edge);
  const double first = curve.FirstParameter(), last = curve.LastParameter();
  const int n = pointsAlong(GCPnts_AbscissaPoint::Length(curve), sampling);
  gp_Pnt previous = curve.Value(first);
  for (int i = 1; i < n; ++i) {
    const gp_Pnt p = curve.Value(first + (last - first) * i / (n - 1));
    out.bound = std::max(out.bound, previous.Distance(p) / 2);
    out.points.push_back(p);
    previous = p;
  }
}

// A grid over the face's parameters; the points on the face are kept. A cell with a corner on the
// face bounds the step by half its longer diagonal.
void sampleFace(const TopoDS_Face& face, const DepthSampling& sampling, Samples& out) {
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const BRepAdaptor_Surface surface(face);
  const int n = pointsAlong(diagonalOf(face), sampling);
  const double tolerance = BRep_Tool::Tolerance(face);
  std::vector<gp_Pnt> grid(static_cast<size_t>(n * n));
  std::vector<char> inside(grid.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
      const size_t k = static_cast<size_t>(i * n + j);
      grid[k] = surface.Value(u, v);
      const BRepClass_FaceClassifier classifier(face, gp_Pnt2d(u, v), tolerance);
      inside[k] = classifier.State() == TopAbs_IN || classifier.State() == TopAbs_ON;
      if (inside[k]) out.points.push_back(grid[k]);
    }
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j) {
      const size_t a = static_cast<size_t>(i * n + j), b = a + 1, c = a + static_cast<size_t>(n), d = c + 1;
      if (!(inside[a] || inside[b] || inside[c] || inside[d])) continue;
      out.bound = std::max(out.bound, std::max(grid[a].Distance(grid[d]), grid[b].Distance(grid[c])) / 2);
    }
}

Samples samplesOf(const TopoDS_Shape& piece, const DepthSampling& sampling) {
  Samples samples;
  TopTools_IndexedMapOfShape vertices, edges, faces;
  TopExp::MapShapes(piece, TopAbs_VERTEX, vertices);
  TopExp::MapShapes(piece, TopAbs_EDGE, edges);
  TopExp::MapShapes(piece, TopAbs_FACE, faces);
  for (int i = 1; i <= vertices.Extent(); ++i) samples.points.push_back(BRep_Tool::Pnt(TopoDS::Vertex(vertices(i))));
  for (int i = 1; i <= edges.Extent(); ++i) sampleEdge(TopoDS::Edge(edges(i)), sampling, samples);
  for (int i = 1; i <= faces.Extent(); ++i) sampleFace(TopoDS::Face(faces(i)), sampling, samples);
  return samples;
}

// The reference's faces whose boxes come within `reach` of `box`.
TopoDS_Compound facesNear(const TopoDS_Shape& reference, const Bnd_Box& box, double reach) {
  Bnd_Box grown = box;
  grown.Enlarge(reach);
  TopoDS_Compound near = detail::emptyCompound();
  BRep_Builder builder;
  for (TopExp_Explorer it(reference, TopAbs_FACE); it.More(); it.Next()) {
    Bnd_Box faceBox;
    BRepBndLib::Add(it.Current(), faceBox);
    if (!faceBox.IsOut(grown)) builder.Add(near, it.Current());
  }
  return near;
}

// The greatest distance of a sample from the reference's surface. A piece that meets the surface
// has every point within its box's diagonal of it, so the faces near the piece answer; a larger
// distance found means the piece lies apart, and all the faces are asked.
double greatestDistance(const std::vector<gp_Pnt>& points, const TopoDS_Shape& piece, const TopoDS_Shape& reference) {
  Bnd_Box box;
  BRepBndLib::Add(piece, box);
  const double reach = std::sqrt(box.SquareExtent());
  BRepExtrema_DistShapeShape nearby, everywhere;
  nearby.LoadS2(facesNear(reference, box, reach));
  bool allLoaded = false;
  const auto distance = [](BRepExtrema_DistShapeShape& query, const gp_Pnt& p) {
    query.LoadS1(BRepBuilderAPI_MakeVertex(p).Vertex());
    if (!query.Perform() || !query.IsDone() || query.NbSolution() == 0) return -1.0;
    return query.Value();
  };
  double greatest = 0;
  for (const gp_Pnt& p : points) {
    double d = distance(nearby, p);
    if (d < 0 || d > reach) {
      if (!allLoaded) everywhere.LoadS2(reference);
      allLoaded = true;
      d = distance(everywhere, p);
      if (d < 0) detail::operationFailed("depth", "no distance from the reference surface");
    }
    greatest = std::max(greatest, d);
  }
  return greatest;
}

}  // namespace

std::vector<DeviationPiece> differencePieces(const TopoDS_Shape& a, const TopoDS_Shape& b,
                                             const TopoDS_Shape& reference, const DepthSampling& sampling) {
  const TopoDS_Shape difference = solidBoolean(a, b, BooleanOperation::kSubtraction);
  return detail::protect("deviation", [&] {
    std::vector<DeviationPiece> pieces;
    for (TopExp_Explorer it(difference, TopAbs_SOLID); it.More(); it.Next()) {
      DeviationPiece piece;
      piece.solid = it.Current();
      piece.volume = volume(piece.solid);
      if (piece.volume <= kVolumeEpsilon) continue;
      piece.box = boundingBox(piece.solid);
      const Samples samples = samplesOf(piece.solid, sampling);
      piece.depth = greatestDistance(samples.points, piece.solid, reference);
      piece.depthBound = samples.bound;
      pieces.push_back(std::move(piece));
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const DeviationPiece& x, const DeviationPiece& y) { return x.volume > y.volume; });
    return pieces;
  });
}

bool overlapsWithVolume(const TopoDS_Shape& a, const TopoDS_Shape& b) { return interference(a, b).has_value(); }

}  // namespace embedded_cad::kernel
