// Which of the faces' edges are the part's real edges (mesh.h: keepRealEdges). Worked out on the
// meshes alone, piece by piece of each edge polyline, so the tiles of a part can be meshed one by
// one and still show the part's edges and nothing of where its tiles meet.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gp_Vec.hxx>
#include <unordered_map>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/mesh.h"

namespace embedded_cad::kernel {

namespace {

// One piece of an edge polyline (from point `at` to the next) seen from its face: the face's
// outward normal beside it and the direction, across the piece, into the face.
struct Wing {
  int face = 0;
  int polyline = 0;
  int at = 0;
  gp_Pnt a, b;
  gp_Vec along;  // unit, a to b
  gp_Vec normal, inward;
};

// Pieces on one line seen from either side of it. Both on one plane, facing each other with
// their faces on the same side: two tiles' faces pressed together inside the material.
bool pressedTogether(const Wing& p, const Wing& q, const std::vector<FaceMesh>& faces,
                     double tolerance) {
  return faces[p.face].surface.kind == SurfaceKey::Kind::kPlane &&
         sameSurface(faces[p.face].surface, faces[q.face].surface, tolerance) &&
         p.normal.Dot(q.normal) < -0.9 && p.inward.Dot(q.inward) > 0.5;
}

// The same surface going on across the piece: no edge there.
bool continues(const Wing& p, const Wing& q, const std::vector<FaceMesh>& faces,
               double tolerance) {
  return sameSurface(faces[p.face].surface, faces[q.face].surface, tolerance) &&
         p.normal.Dot(q.normal) > 0.5 && p.inward.Dot(q.inward) < -0.5;
}

double distanceToSegment(const gp_Pnt& p, const gp_Pnt& a, const gp_Pnt& b) {
  const gp_Vec ab(a, b), ap(a, p);
  const double length2 = ab.SquareMagnitude();
  const double t = length2 > 0 ? std::clamp(ap.Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return p.Distance(a.Translated(t * ab));
}

// Pieces by the grid cells they pass through, to find those that run along one another.
class PieceGrid {
 public:
  explicit PieceGrid(double cell) : cell_(cell) {}

  void add(int piece, const gp_Pnt& a, const gp_Pnt& b) {
    const int steps = static_cast<int>(std::ceil(a.Distance(b) / (cell_ / 2)));
    std::uint64_t last = ~0ULL;
    for (int i = 0; i <= steps; ++i) {
      const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
      const std::uint64_t key = keyOf(a.XYZ() + t * (b.XYZ() - a.XYZ()), 0, 0, 0);
      if (key != last) cells_[key].push_back(piece);
      last = key;
    }
  }

  // Every piece in the cells around `p` (a piece may come more than once).
  template <class Visit>
  void near(const gp_Pnt& p, Visit visit) const {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz)
          if (const auto found = cells_.find(keyOf(p.XYZ(), dx, dy, dz)); found != cells_.end())
            for (int piece : found->second) visit(piece);
  }

 private:
  std::uint64_t keyOf(const gp_XYZ& p, int dx, int dy, int dz) const {
    const auto index = [&](double v, int d) {
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(v / cell_)) + d) & 0x1FFFFF;
    };
    return index(p.X(), dx) << 42 | index(p.Y(), dy) << 21 | index(p.Z(), dz);
  }

  double cell_;
  std::unordered_map<std::uint64_t, std::vector<int>> cells_;
};

// The wings of every piece of every edge polyline; a piece no triangle of its face borders (there
// should be none) gets none and stays drawn.
std::vector<Wing> wingsOf(const std::vector<FaceMesh>& faces, std::vector<std::vector<std::vector<int>>>& wingAt) {
  std::vector<Wing> wings;
  wingAt.resize(faces.size());
  for (int f = 0; f < static_cast<int>(faces.size()); ++f) {
    const FaceMesh& face = faces[f];
    // Each side of each triangle in its winding order, to the corner across from it.
    std::unordered_map<std::uint64_t, int> across;
    const auto sideKey = [](int from, int to) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32 | static_cast<std::uint32_t>(to);
    };
    for (const auto& t : face.triangles)
      for (int k = 0; k < 3; ++k) across.emplace(sideKey(t[k], t[(k + 1) % 3]), t[(k + 2) % 3]);
    wingAt[f].resize(face.edges.size());
    for (int e = 0; e < static_cast<int>(face.edges.size()); ++e) {
      const std::vector<int>& line = face.edges[e];
      wingAt[f][e].assign(line.size() > 1 ? line.size() - 1 : 0, -1);
      for (int i = 0; i + 1 < static_cast<int>(line.size()); ++i) {
        // The piece a -> b runs with its triangle's winding or against it.
        auto corner = across.find(sideKey(line[i], line[i + 1]));
        const bool withWinding = corner != across.end();
        if (!withWinding) corner = across.find(sideKey(line[i + 1], line[i]));
        if (corner == across.end()) continue;
        Wing wing{f, e, i, face.nodes[line[i]], face.nodes[line[i + 1]], {}, {}, {}};
        const gp_Vec along(wing.a, wing.b), toC(wing.a, face.nodes[corner->second]);
        const gp_Vec normal = along.Crossed(toC);
        if (along.SquareMagnitude() <= 0 || normal.SquareMagnitude() <= 0) continue;
        // Triangles wind counterclockwise seen from outside.
        wing.normal = withWinding ? normal.Normalized() : -normal.Normalized();
        const gp_Vec unit = along.Normalized();
        wing.along = unit;
        wing.inward = (toC - toC.Dot(unit) * unit).Normalized();
        wingAt[f][e][i] = static_cast<int>(wings.size());
        wings.push_back(wing);
      }
    }
  }
  return wings;
}

}  // namespace

void keepRealEdges(std::vector<FaceMesh>& faces, double tolerance) {
  std::vector<std::vector<std::vector<int>>> wingAt;
  const std::vector<Wing> wings = wingsOf(faces, wingAt);
  if (wings.empty()) return;

  // Cells about as long as a typical piece: few pieces to a cell, few cells to a piece.
  std::vector<double> lengths;
  lengths.reserve(wings.size());
  for (const Wing& wing : wings) lengths.push_back(wing.a.Distance(wing.b));
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  PieceGrid grid(std::max(4 * tolerance, 2 * lengths[lengths.size() / 2]));
  for (int w = 0; w < static_cast<int>(wings.size()); ++w) grid.add(w, wings[w].a, wings[w].b);

  std::vector<bool> drawn(wings.size(), true);
  std::vector<int> met;
  for (int w = 0; w < static_cast<int>(wings.size()); ++w) {
    const Wing& piece = wings[w];
    const gp_Pnt middle = piece.a.Translated(0.5 * gp_Vec(piece.a, piece.b));
    // Every piece that runs along this one through its middle, this one first.
    met.assign(1, w);
    grid.near(middle, [&](int other) {
      if (std::find(met.begin(), met.end(), other) != met.end()) return;
      const Wing& o = wings[other];
      if (std::abs(o.along.Dot(piece.along)) < 0.95) return;
      if (distanceToSegment(middle, o.a, o.b) > tolerance) return;
      met.push_back(other);
    });
    // Faces pressed together inside the material take each other out; this piece's face among
    // them has no edge here.
    std::vector<bool> out(met.size(), false);
    for (std::size_t i = 0; i < met.size(); ++i)
      for (std::size_t j = i + 1; j < met.size() && !out[i]; ++j)
        if (!out[j] && pressedTogether(wings[met[i]], wings[met[j]], faces, tolerance)) out[i] = out[j] = true;
    if (out[0]) {
      drawn[w] = false;
      continue;
    }
    // What is left on the other side: only the same surface going on is no edge.
    bool any = false, allContinue = true;
    for (std::size_t i = 1; i < met.size(); ++i) {
      if (out[i]) continue;
      any = true;
      if (!continues(piece, wings[met[i]], faces, tolerance)) allContinue = false;
    }
    if (any && allContinue) drawn[w] = false;
  }

  // Each polyline split where pieces are dropped.
  for (int f = 0; f < static_cast<int>(faces.size()); ++f) {
    std::vector<std::vector<int>> kept;
    for (int e = 0; e < static_cast<int>(faces[f].edges.size()); ++e) {
      const std::vector<int>& line = faces[f].edges[e];
      std::vector<int> run;
      for (int i = 0; i + 1 < static_cast<int>(line.size()); ++i) {
        const int w = wingAt[f][e][i];
        if (w < 0 || drawn[w]) {
          if (run.empty()) run.push_back(line[i]);
          run.push_back(line[i + 1]);
        } else if (!run.empty()) {
          kept.push_back(std::move(run));
          run.clear();
        }
      }
      if (run.size() > 1) kept.push_back(std::move(run));
    }
    faces[f].edges = std::move(kept);
  }
}

}  // namespace embedded_cad::kernel
