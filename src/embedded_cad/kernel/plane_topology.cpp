#include "embedded_cad/kernel/plane_topology.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel::detail::plane {

bool readRegion(const Region& region, Operand& out, int firstId) {
  std::size_t edges = 0;
  for (const Loop& loop : region.loops) edges += loop.size();
  out.curves.reserve(edges);
  out.boxes.reserve(edges);
  out.from.reserve(edges);
  out.to.reserve(edges);
  int id = firstId;
  for (const Loop& loop : region.loops) {
    if (loop.empty()) return false;
    const std::size_t first = out.curves.size();
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const Edge& edge = loop[i];
      if (!withinLimit(edge.start) || !withinLimit(edge.end)) return false;
      if (distance(edge.end, loop[(i + 1) % loop.size()].start) > kTolerance) return false;
      if (edge.arc) {
        if (!withinLimit(edge.centre) ||
            !(edge.radius > kTolerance && edge.radius <= kCoordinateLimit) ||
            std::abs(distance(edge.start, edge.centre) - edge.radius) > kTolerance ||
            std::abs(distance(edge.end, edge.centre) - edge.radius) > kTolerance) {
          return false;
        }
        // Ends that meet leave the sweep undecided: nothing or a full turn.
        if (distance(edge.start, edge.end) < kTolerance / 2) return false;
      } else if (distance(edge.start, edge.end) < kTolerance) {
        continue;
      }
      out.curves.push_back(curveOf(edge));
    }
    const std::size_t n = out.curves.size() - first;
    if (n == 0) continue;
    if (n == 1) return false;  // one segment or one arc less than a turn cannot close
    // Each vertex is the start of the next edge; the previous edge ends there exactly.
    for (std::size_t k = 0; k < n; ++k) {
      Curve& curve = out.curves[first + k];
      curve.e = out.curves[first + (k + 1) % n].s;
      out.from.push_back(id + static_cast<int>(k));
      out.to.push_back(id + static_cast<int>((k + 1) % n));
    }
    for (std::size_t k = 0; k < n; ++k) {
      finish(out.curves[first + k]);
      out.boxes.push_back(boxOf(out.curves[first + k]));
    }
    id += static_cast<int>(n);
  }
  double doubled = 0.0;
  for (std::size_t i = 0; i < out.curves.size(); ++i) {
    include(out.box, out.boxes[i]);
    doubled += doubledArea(out.curves[i]);
  }
  // Material on the left: a region of clockwise loops only is a region turned inside out.
  return doubled >= -2 * kTolerance;
}

namespace {

// Vertices: one id per distinct point (within kTolerance). Only points near the other operand are
// looked up, so the search is a scan of a short list.
struct Vertices {
  std::vector<Point> position;  // by id
  std::vector<int> root;        // by id: the id it was snapped to
  std::vector<std::pair<Point, int>> pool;

  // The operands' edge starts, each its own vertex, before any snapping.
  Vertices(const Operand& a, const Operand& b) {
    const std::size_t ids = a.curves.size() + b.curves.size();
    position.resize(ids);
    root.resize(ids);
    for (std::size_t i = 0; i < a.curves.size(); ++i) position[a.from[i]] = a.curves[i].s;
    for (std::size_t i = 0; i < b.curves.size(); ++i) position[b.from[i]] = b.curves[i].s;
    for (std::size_t id = 0; id < ids; ++id) root[id] = static_cast<int>(id);
  }

  // The vertex at p: the nearest within kTolerance, else vertex `id` (a new one when id < 0).
  int snap(Point p, int id) {
    int best = -1;
    double bestDistance = kTolerance;
    for (const auto& [q, k] : pool) {
      const double d = distance(p, q);
      if (d <= bestDistance) {
        best = k;
        bestDistance = d;
      }
    }
    if (id < 0) {
      if (best >= 0) return best;
      id = static_cast<int>(position.size());
      position.push_back(p);
      root.push_back(id);
    } else if (best >= 0) {
      root[id] = best;
      return best;
    }
    pool.emplace_back(p, id);
    return id;
  }
  // The vertex of a tangency of a and b: one already within its reach on both, else one at it.
  int touching(const Meeting& m, const Curve& a, const Curve& b) {
    int best = -1;
    double bestDistance = m.reach;
    for (const auto& [q, id] : pool) {
      const double d = distance(m.p, q);
      if (d <= bestDistance && a.distanceTo(q) <= kTolerance && b.distanceTo(q) <= kTolerance) {
        best = id;
        bestDistance = d;
      }
    }
    return best >= 0 ? best : snap(m.p, -1);
  }
  int resolve(int id) const { return root[id]; }
};

struct Split {
  double t;
  int id = -1;  // its vertex
};

// The points where two edges meet, as vertices, added to the splits of the edges they lie on: the
// ends of each lying on the other, and their crossings and tangencies.
void meet(const Curve& a, const Curve& b, std::vector<Split>& splitsA, std::vector<Split>& splitsB,
          Vertices& vertices) {
  for (const Point p : {b.s, b.e}) {
    if (a.distanceTo(p) <= kTolerance) {
      const int id = vertices.snap(p, -1);
      splitsA.push_back({a.param(vertices.position[id]), id});
    }
  }
  for (const Point p : {a.s, a.e}) {
    if (b.distanceTo(p) <= kTolerance) {
      const int id = vertices.snap(p, -1);
      splitsB.push_back({b.param(vertices.position[id]), id});
    }
  }
  Meeting found[2];
  const int count = meetings(a, b, found);
  for (int k = 0; k < count; ++k) {
    const int id =
        found[k].reach > 0.0 ? vertices.touching(found[k], a, b) : vertices.snap(found[k].p, -1);
    const Point q = vertices.position[id];
    splitsA.push_back({a.param(q), id});
    splitsB.push_back({b.param(q), id});
  }
}

// Every vertex lying on `curve`, whichever edges made it, as a split of it: so pieces of a and b
// that run together end at the same vertices (a's loops may touch each other on a's edges, and a
// crossing may snap to a vertex of a third edge).
void addVertices(const Curve& curve, const Box& box, const Vertices& vertices,
                 std::vector<Split>& splits) {
  // A local copy, so that the scan of the pool (the hottest loop) keeps it in registers.
  const Box near = grown(box, kTolerance);
  for (const auto& [q, id] : vertices.pool) {
    if (!within(near, q) || curve.distanceTo(q) > kTolerance) continue;
    splits.push_back({curve.param(q), id});
  }
}

Piece pieceOf(const Curve& curve, int from, int to, double sweep,
              const std::vector<Point>& position) {
  Piece piece;
  piece.curve = curve;
  piece.curve.s = position[from];
  piece.curve.e = position[to];
  piece.curve.sweep = sweep;
  piece.from = from;
  piece.to = to;
  return piece;
}

// Splits `curve` (vertex ids from, to) at `splits` into pieces.
void split(const Curve& curve, std::size_t source, int from, int to, std::vector<Split>& splits,
           const std::vector<Point>& position, std::vector<Piece>& pieces) {
  std::sort(splits.begin(), splits.end(), [](const Split& x, const Split& y) { return x.t < y.t; });
  double t0 = 0.0;
  int v0 = from;
  // A vertex met twice along one edge (only where the edge is shorter than the tolerance) splits it
  // once.
  std::vector<int> seen{from};
  const auto emit = [&](double t1, int v1) {
    if (v1 == v0 || (v1 != to && std::find(seen.begin(), seen.end(), v1) != seen.end())) return;
    seen.push_back(v1);
    Piece piece = pieceOf(curve, v0, v1, curve.arc ? t1 - t0 : 0.0, position);
    piece.mid = curve.arc ? curve.at((t0 + t1) / 2) : 0.5 * (position[v0] + position[v1]);
    piece.source = source;
    pieces.push_back(piece);
    t0 = t1;
    v0 = v1;
  };
  for (const Split& s : splits) emit(s.t, s.id);
  emit(curve.end(), to);
}

// Each piece's side of the other operand. A piece of a on b's boundary is one of b's pieces
// between the same two vertices, within kTolerance of it. Deciding it once per pair keeps both
// operands' verdicts in step: a piece whose middle merely comes within kTolerance of the other
// boundary (a crossing or a near-tangency next to it) is inside or outside, and so is everything
// round it.
void place(std::vector<Piece>& piecesA, std::vector<Piece>& piecesB, const Operand& a,
           const Operand& b) {
  std::vector<int> twinA(piecesA.size(), -1), twinB(piecesB.size(), -1);
  for (std::size_t i = 0; i < piecesA.size(); ++i) {
    const Piece& p = piecesA[i];
    for (std::size_t k = 0; k < piecesB.size(); ++k) {
      const Piece& q = piecesB[k];
      if (twinB[k] >= 0 ||
          !((q.from == p.from && q.to == p.to) || (q.from == p.to && q.to == p.from))) {
        continue;
      }
      if (b.curves[q.source].distanceTo(p.mid) <= kTolerance ||
          a.curves[p.source].distanceTo(q.mid) <= kTolerance) {
        twinA[i] = static_cast<int>(k);
        twinB[k] = static_cast<int>(i);
        break;
      }
    }
  }
  const auto along = [](const Piece& p, const Piece& twin) {
    return twin.from == p.from ? Side::SameSense : Side::OppositeSense;
  };
  for (std::size_t i = 0; i < piecesA.size(); ++i) {
    Piece& p = piecesA[i];
    p.side = twinA[i] >= 0      ? along(p, piecesB[twinA[i]])
             : inside(b, p.mid) ? Side::Inside
                                : Side::Outside;
  }
  for (std::size_t k = 0; k < piecesB.size(); ++k) {
    Piece& q = piecesB[k];
    q.side = twinB[k] >= 0      ? along(q, piecesA[twinB[k]])
             : inside(a, q.mid) ? Side::Inside
                                : Side::Outside;
  }
}

}  // namespace

Overlay overlay(const Operand& a, const Operand& b) {
  Vertices vertices(a, b);
  // Only a's edges near b meet it; the others stay whole and outside b.
  std::vector<std::size_t> nearA;
  for (std::size_t i = 0; i < a.curves.size(); ++i) {
    if (overlap(a.boxes[i], b.box, kTolerance)) nearA.push_back(i);
  }
  for (const std::size_t i : nearA) vertices.snap(a.curves[i].s, a.from[i]);
  for (const std::size_t i : nearA) vertices.snap(a.curves[i].e, a.to[i]);
  for (std::size_t k = 0; k < b.curves.size(); ++k) vertices.snap(b.curves[k].s, b.from[k]);

  std::vector<std::vector<Split>> splitsA(a.curves.size()), splitsB(b.curves.size());
  for (const std::size_t i : nearA) {
    for (std::size_t k = 0; k < b.curves.size(); ++k) {
      if (overlap(a.boxes[i], b.boxes[k], kTolerance)) {
        meet(a.curves[i], b.curves[k], splitsA[i], splitsB[k], vertices);
      }
    }
  }
  for (const std::size_t i : nearA) addVertices(a.curves[i], a.boxes[i], vertices, splitsA[i]);
  for (std::size_t k = 0; k < b.curves.size(); ++k) {
    addVertices(b.curves[k], b.boxes[k], vertices, splitsB[k]);
  }

  Overlay result;
  result.wholeA.reserve(a.curves.size() + 8);
  std::size_t nextNear = 0;
  for (std::size_t i = 0; i < a.curves.size(); ++i) {
    const Curve& curve = a.curves[i];
    const int from = vertices.resolve(a.from[i]), to = vertices.resolve(a.to[i]);
    if (nextNear < nearA.size() && nearA[nextNear] == i) {
      ++nextNear;
      split(curve, i, from, to, splitsA[i], vertices.position, result.piecesA);
    } else if (from != to) {
      result.wholeA.push_back(pieceOf(curve, from, to, curve.sweep, vertices.position));
    }
  }
  for (std::size_t k = 0; k < b.curves.size(); ++k) {
    split(b.curves[k], k, vertices.resolve(b.from[k]), vertices.resolve(b.to[k]), splitsB[k],
          vertices.position, result.piecesB);
  }
  place(result.piecesA, result.piecesB, a, b);
  result.vertexCount = vertices.position.size();
  return result;
}

namespace {

// Two tangent directions closer than this (radians) leave a vertex together; curvature decides.
constexpr double kAngleTie = 1e-7;

// The key by which a piece leaving a vertex is chosen after `incoming`: the one first reached
// turning counterclockwise from the way back, that is the sharpest turn to the right, so each loop
// keeps its material tight on its left.
struct TurnKey {
  double angle;
  double curvature;
};
TurnKey turnKey(Point back, double backCurvature, Point out, double outCurvature) {
  double angle = wrapTurn(std::atan2(cross(back, out), dot(back, out)));
  if (angle < kAngleTie || angle > kTwoPi - kAngleTie) {
    // Leaving along the way back: before it when curving left of it, else last.
    angle = outCurvature > backCurvature ? 0.0 : kTwoPi;
  }
  return {angle, outCurvature};
}
bool before(const TurnKey& x, const TurnKey& y) {
  if (std::abs(x.angle - y.angle) > kAngleTie) return x.angle < y.angle;
  return x.curvature < y.curvature;
}

// Chains pieces into loops; none when a vertex has not as many pieces leaving as arriving.
std::optional<std::vector<std::vector<Curve>>> chain(const std::vector<Piece>& pieces,
                                                     std::size_t ids) {
  const std::size_t n = pieces.size();
  std::vector<int> outStart(ids + 1, 0), inStart(ids + 1, 0);
  for (const Piece& piece : pieces) {
    ++outStart[piece.from + 1];
    ++inStart[piece.to + 1];
  }
  for (std::size_t v = 0; v < ids; ++v) {
    outStart[v + 1] += outStart[v];
    inStart[v + 1] += inStart[v];
  }
  std::vector<int> outs(n), ins(n);
  {
    std::vector<int> outFill(outStart.begin(), outStart.end() - 1);
    std::vector<int> inFill(inStart.begin(), inStart.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      outs[outFill[pieces[i].from]++] = static_cast<int>(i);
      ins[inFill[pieces[i].to]++] = static_cast<int>(i);
    }
  }
  std::vector<int> next(n, -1);
  std::vector<char> taken(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int v = pieces[i].to;
    const int first = outStart[v], last = outStart[v + 1];
    if (last - first != inStart[v + 1] - inStart[v]) return std::nullopt;
    if (last - first == 1) {
      next[i] = outs[first];
      continue;
    }
    const Point back = -1.0 * endTangent(pieces[i].curve);
    const double backCurvature = -pieces[i].curve.curvature();
    int best = -1;
    TurnKey bestKey{};
    for (int k = first; k < last; ++k) {
      const int candidate = outs[k];
      if (taken[candidate]) continue;
      const Curve& out = pieces[candidate].curve;
      const TurnKey key = turnKey(back, backCurvature, startTangent(out), out.curvature());
      if (best < 0 || before(key, bestKey)) {
        best = candidate;
        bestKey = key;
      }
    }
    if (best < 0) return std::nullopt;
    taken[best] = 1;
    next[i] = best;
  }
  // Pieces at a vertex with one way out were not marked; count every successor once.
  std::vector<char> reached(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (reached[next[i]]) return std::nullopt;
    reached[next[i]] = 1;
  }
  // A cycle that passes a vertex twice (material touching itself at a point) is cut there into
  // simple loops, so that each loop's sense says whether it bounds material or a hole.
  std::vector<std::vector<Curve>> loops;
  std::vector<char> used(n, 0);
  std::vector<int> openAt(ids, -1);  // by vertex: where in `pending` a piece leaves it
  std::vector<int> pending;
  for (std::size_t i = 0; i < n; ++i) {
    if (used[i]) continue;
    pending.clear();
    for (int k = static_cast<int>(i); !used[k]; k = next[k]) {
      used[k] = 1;
      openAt[pieces[k].from] = static_cast<int>(pending.size());
      pending.push_back(k);
      const int start = openAt[pieces[k].to];
      if (start < 0) continue;
      std::vector<Curve> loop;
      for (std::size_t j = static_cast<std::size_t>(start); j < pending.size(); ++j) {
        const Piece& p = pieces[pending[j]];
        loop.push_back(p.curve);
        openAt[p.from] = -1;
      }
      pending.resize(static_cast<std::size_t>(start));
      loops.push_back(std::move(loop));
    }
    if (!pending.empty()) return std::nullopt;  // cannot happen: every cycle closes
  }
  return loops;
}

// `a` followed by `b` as one edge, when they lie on one line or one circle. `gone` when they cancel
// (an edge and its way back).
enum class Merge { No, Merged, Gone };
Merge merge(const Curve& a, const Curve& b, Curve& out) {
  if (a.arc != b.arc) return Merge::No;
  if (!a.arc) {
    const Point da = a.e - a.s, db = b.e - b.s;
    if (dot(da, db) < 0.0) {
      // Turning back: a spike, dropped when thinner than kTolerance (the shorter side's far end
      // within kTolerance of the longer side's line).
      const bool aShorter = dot(da, da) <= dot(db, db);
      const double thickness =
          aShorter ? std::abs(cross(unit(db), a.s - b.s)) : std::abs(cross(unit(da), b.e - a.s));
      if (thickness > kTolerance) return Merge::No;
      if (distance(a.s, b.e) < kTolerance) return Merge::Gone;
    } else if (distance(a.s, b.e) < kTolerance ||
               std::abs(cross(unit(b.e - a.s), da)) > kTolerance) {
      return Merge::No;
    }
    out = a;
    out.e = b.e;
    return Merge::Merged;
  }
  if (distance(a.c, b.c) > kTolerance || std::abs(a.r - b.r) > kTolerance) return Merge::No;
  double net = a.sweep + (a.ccw == b.ccw ? b.sweep : -b.sweep);
  // A full turn stays two arcs.
  if (net >= kTwoPi - 1e-9) return Merge::No;
  out = a;
  out.e = b.e;
  if (net < 0.0) {
    out.ccw = b.ccw;
    net = -net;
  }
  out.sweep = net;
  if (distance(a.s, b.e) < kTolerance) return net < std::numbers::pi ? Merge::Gone : Merge::No;
  return Merge::Merged;
}

// Tidies one chained loop: merges neighbours on one line or circle, drops zero-length edges, puts
// vertices back on their arcs. False when the loop vanishes (thinner than kTolerance); fails when
// an arc's ends no longer say its sweep.
bool tidy(std::vector<Curve>& loop, bool& failed) {
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Curve> out;
    out.reserve(loop.size());
    for (const Curve& w : loop) {
      if (distance(w.s, w.e) < kTolerance && (!w.arc || w.sweep < std::numbers::pi)) {
        if (!out.empty()) out.back().e = w.e;
        continue;
      }
      Curve current = w;
      if (!out.empty()) current.s = out.back().e;
      bool again = true;
      while (again && !out.empty()) {
        again = false;
        Curve merged;
        switch (merge(out.back(), current, merged)) {
          case Merge::No:
            break;
          case Merge::Merged:
            out.pop_back();
            current = merged;
            again = true;
            break;
          case Merge::Gone: {
            const Point end = current.e;
            out.pop_back();
            if (out.empty()) {
              current = {};
              current.s = current.e = end;
            } else {
              current = out.back();
              out.pop_back();
              current.e = end;
              again = true;
            }
            break;
          }
        }
      }
      if (distance(current.s, current.e) >= kTolerance || (current.arc && current.sweep > 1.0)) {
        out.push_back(current);
      }
    }
    // Close across the seam: the first edge starts where the last ends.
    while (out.size() >= 2) {
      Curve merged;
      const Merge m = merge(out.back(), out.front(), merged);
      if (m == Merge::No) break;
      if (m == Merge::Gone) {
        const Point start = out.back().s;
        out.pop_back();
        out.erase(out.begin());
        if (!out.empty()) out.front().s = start;
        continue;
      }
      out.pop_back();
      out.front() = merged;
    }
    if (!out.empty()) out.front().s = out.back().e;
    loop = std::move(out);
  }
  if (loop.size() < 2) return false;
  double doubled = 0.0, perimeter = 0.0;
  for (const Curve& w : loop) {
    doubled += doubledArea(w);
    perimeter += length(w);
  }
  if (std::abs(doubled) / 2 <= kTolerance * perimeter / 2) return false;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    Curve& a = loop[i];
    Curve& b = loop[(i + 1) % loop.size()];
    const Point p = onBoth(a, b, a.e);
    a.e = b.s = p;
  }
  for (Curve& w : loop) {
    if (!w.arc) continue;
    const double implied = wrapTurn(w.dir() * (angleOf(w.e - w.c) - angleOf(w.s - w.c)));
    if (std::abs(implied - w.sweep) > 1e-6 + 1e-3 * w.sweep && std::abs(implied - w.sweep) > 1e-3) {
      // The ends say another sweep: acceptable only for an arc that is its chord within tolerance.
      if (w.r * (1.0 - std::cos(std::min(w.sweep, std::numbers::pi) / 2)) > kTolerance) {
        failed = true;
        return false;
      }
      w.arc = false;
    }
  }
  return true;
}

}  // namespace

std::optional<Region> assemble(const std::vector<Piece>& pieces, std::size_t vertexCount) {
  const auto chained = chain(pieces, vertexCount);
  if (!chained) return std::nullopt;
  Region result;
  for (std::vector<Curve> loop : *chained) {
    bool failed = false;
    if (tidy(loop, failed)) {
      Loop edges;
      edges.reserve(loop.size());
      for (const Curve& curve : loop) edges.push_back(edgeOf(curve));
      result.loops.push_back(std::move(edges));
    }
    if (failed) return std::nullopt;
  }
  return result;
}

}  // namespace embedded_cad::kernel::detail::plane
