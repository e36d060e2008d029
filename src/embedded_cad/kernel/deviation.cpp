#include "embedded_cad/kernel/deviation.h"

#include <BOPAlgo_PaveFiller.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_ExtPC.hxx>
#include <BRepExtrema_ExtPF.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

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

// The length of the face's surface along one parameter, measured on its middle line.
double lengthAlong(const BRepAdaptor_Surface& surface, bool alongU, double u0, double u1, double v0, double v1) {
  constexpr int kSteps = 8;
  double length = 0;
  gp_Pnt previous;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const gp_Pnt p = alongU ? surface.Value(u0 + (u1 - u0) * t, (v0 + v1) / 2) : surface.Value((u0 + u1) / 2, v0 + (v1 - v0) * t);
    if (i > 0) length += previous.Distance(p);
    previous = p;
  }
  return length;
}

// A grid over the face's parameters, as many points along each as its length there asks for; the
// points on the face are kept. A cell with a corner on the face bounds the step by half its longer
// diagonal.
void sampleFace(const TopoDS_Face& face, const DepthSampling& sampling, Samples& out) {
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const BRepAdaptor_Surface surface(face);
  const int nu = pointsAlong(lengthAlong(surface, true, u0, u1, v0, v1), sampling);
  const int nv = pointsAlong(lengthAlong(surface, false, u0, u1, v0, v1), sampling);
  const BRepTopAdaptor_FClass2d classifier(face, BRep_Tool::Tolerance(face));
  std::vector<gp_Pnt> grid(static_cast<size_t>(nu * nv));
  std::vector<char> inside(grid.size());
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = u0 + (u1 - u0) * i / (nu - 1), v = v0 + (v1 - v0) * j / (nv - 1);
      const size_t k = static_cast<size_t>(i * nv + j);
      grid[k] = surface.Value(u, v);
      const TopAbs_State state = classifier.Perform(gp_Pnt2d(u, v));
      inside[k] = state == TopAbs_IN || state == TopAbs_ON;
      if (inside[k]) out.points.push_back(grid[k]);
    }
  for (int i = 0; i + 1 < nu; ++i)
    for (int j = 0; j + 1 < nv; ++j) {
      const size_t a = static_cast<size_t>(i * nv + j), b = a + 1, c = a + static_cast<size_t>(nv), d = c + 1;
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

// Distances from points to the surface of a shape: the least over its vertices, its edges
// (extrema along each) and its faces (extrema inside each), each made ready once for every point,
// and those whose boxes lie farther than the best found so far skipped.
class SurfaceDistance {
 public:
  explicit SurfaceDistance(const TopoDS_Shape& shape) {
    TopTools_IndexedMapOfShape vertices, edges, faces;
    TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
    TopExp::MapShapes(shape, TopAbs_EDGE, edges);
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (int i = 1; i <= vertices.Extent(); ++i) vertices_.push_back(BRep_Tool::Pnt(TopoDS::Vertex(vertices(i))));
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
      if (BRep_Tool::Degenerated(edge)) continue;
      edges_.push_back({edge, boxOf(edge), std::make_unique<BRepExtrema_ExtPC>()});
      edges_.back().extrema->Initialize(edge);
    }
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      faces_.push_back({face, boxOf(face), std::make_unique<BRepExtrema_ExtPF>()});
      faces_.back().extrema->Initialize(face, Extrema_ExtFlag_MIN);
    }
  }

  // Infinite when the shape has no vertex. Neighbouring samples mostly share their nearest part, so
  // the last one found is asked first and the boxes of the rest mostly lie too far.
  double operator()(const gp_Pnt& p) {
    double best = std::numeric_limits<double>::infinity();
    for (const gp_Pnt& vertex : vertices_) best = std::min(best, p.Distance(vertex));
    const TopoDS_Vertex point = BRepBuilderAPI_MakeVertex(p).Vertex();
    Bnd_Box at;
    at.Add(p);
    const auto ask = [&](auto& parts, std::size_t& last) {
      const auto one = [&](std::size_t i) {
        auto& part = parts[i];
        if (part.box.Distance(at) >= best) return;
        const double d = part.distance(point);
        if (d < best) {
          best = d;
          last = i;
        }
      };
      if (last < parts.size()) one(last);
      for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != last) one(i);
    };
    ask(faces_, lastFace_);
    ask(edges_, lastEdge_);
    return best;
  }

 private:
  struct Edge {
    TopoDS_Edge shape;
    Bnd_Box box;
    std::unique_ptr<BRepExtrema_ExtPC> extrema;
    double distance(const TopoDS_Vertex& point) {
      extrema->Perform(point);
      return least(*extrema);
    }
  };
  struct Face {
    TopoDS_Face shape;
    Bnd_Box box;
    std::unique_ptr<BRepExtrema_ExtPF> extrema;
    double distance(const TopoDS_Vertex& point) {
      extrema->Perform(point, shape);
      return least(*extrema);
    }
  };

  static Bnd_Box boxOf(const TopoDS_Shape& shape) {
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    return box;
  }
  template <class Extrema>
  static double least(const Extrema& extrema) {
    double best = std::numeric_limits<double>::infinity();
    if (!extrema.IsDone()) return best;
    for (int i = 1; i <= extrema.NbExt(); ++i) best = std::min(best, std::sqrt(extrema.SquareDistance(i)));
    return best;
  }

  std::vector<gp_Pnt> vertices_;
  std::vector<Edge> edges_;
  std::vector<Face> faces_;
  std::size_t lastEdge_ = 0, lastFace_ = 0;
};

double greatestDistance(const std::vector<gp_Pnt>& points, const TopoDS_Shape& reference) {
  SurfaceDistance distance(reference);
  double greatest = 0;
  for (const gp_Pnt& p : points) {
    const double d = distance(p);
    if (!std::isfinite(d)) detail::operationFailed("depth", "the reference has no surface");
    greatest = std::max(greatest, d);
  }
  return greatest;
}

// design − part and part − design from one intersection, both valid, and whether Open CASCADE
// warned of it; none when it failed or a result is not valid. With `fuzzy` faces that far apart
// count as one.
struct SharedDifferences {
  TopoDS_Shape gouge, excess;
  bool warned = false;
};
std::optional<SharedDifferences> sharedDifferences(const TopoDS_Shape& design, const TopoDS_Shape& part,
                                                   double fuzzy) {
  TopTools_ListOfShape arguments;
  arguments.Append(design);
  arguments.Append(part);
  BOPAlgo_PaveFiller filler;
  filler.SetArguments(arguments);
  filler.SetNonDestructive(true);
  if (fuzzy > 0) filler.SetFuzzyValue(fuzzy);
  filler.Perform();
  if (filler.HasErrors()) return std::nullopt;
  BRepAlgoAPI_Cut gouge(design, part, filler);
  BRepAlgoAPI_Cut excess(design, part, filler, /*bFWD=*/false);  // part − design
  if (!gouge.IsDone() || !excess.IsDone() || gouge.HasErrors() || excess.HasErrors() ||
      !isValid(gouge.Shape()) || !isValid(excess.Shape()))
    return std::nullopt;
  return SharedDifferences{gouge.Shape(), excess.Shape(),
                           filler.HasWarnings() || gouge.HasWarnings() || excess.HasWarnings()};
}

// design − part and part − design. The two shapes mostly share their faces, and their intersection
// is most of the work: made once for both. As the kernel's Booleans do (checked_boolean.cpp): a
// warning, which came with every wrong valid result measured where faces lie a hair apart, is
// tried once more with the fuzzy value, taken when it is valid and unwarned, else the valid
// warned result stands; when neither is valid, the kernel's Boolean with all its rescues, one
// difference at a time.
std::pair<TopoDS_Shape, TopoDS_Shape> bothDifferences(const TopoDS_Shape& design, const TopoDS_Shape& part) {
  const std::optional<SharedDifferences> plain = sharedDifferences(design, part, 0.0);
  if (plain && !plain->warned) return {plain->gouge, plain->excess};
  if (const auto fuzzy = sharedDifferences(design, part, kTolerance); fuzzy && !fuzzy->warned)
    return {fuzzy->gouge, fuzzy->excess};
  if (plain) return {plain->gouge, plain->excess};
  return {solidBoolean(design, part, BooleanOperation::kSubtraction),
          solidBoolean(part, design, BooleanOperation::kSubtraction)};
}

std::vector<DeviationPiece> piecesOf(const TopoDS_Shape& difference, const TopoDS_Shape& design,
                                     const DepthSampling& sampling) {
  std::vector<DeviationPiece> pieces;
  for (TopExp_Explorer it(difference, TopAbs_SOLID); it.More(); it.Next()) {
    DeviationPiece piece;
    piece.solid = it.Current();
    piece.volume = volume(piece.solid);
    if (piece.volume <= kVolumeEpsilon) continue;
    piece.box = boundingBox(piece.solid);
    const Samples samples = samplesOf(piece.solid, sampling);
    piece.depth = greatestDistance(samples.points, design);
    piece.depthBound = samples.bound;
    pieces.push_back(std::move(piece));
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const DeviationPiece& x, const DeviationPiece& y) { return x.volume > y.volume; });
  return pieces;
}

}  // namespace

Deviation deviationPieces(const TopoDS_Shape& design, const TopoDS_Shape& part, const DepthSampling& sampling) {
  return detail::protect("deviation", [&] {
    const auto [gouge, excess] = bothDifferences(design, part);
    return Deviation{piecesOf(gouge, design, sampling), piecesOf(excess, design, sampling)};
  });
}

bool overlapsWithVolume(const TopoDS_Shape& a, const TopoDS_Shape& b) { return interference(a, b).has_value(); }

}  // namespace embedded_cad::kernel
