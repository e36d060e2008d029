#include "embedded_cad/kernel/cut_check.h"

#include <TopExp_Explorer.hxx>
#include <cmath>
#include <memory>
#include <optional>

#include "embedded_cad/kernel/measures.h"

namespace embedded_cad::kernel::detail {

CutCheck::CutCheck(const TopoDS_Shape& tool, const Bnd_Box& where) {
  // Deep enough that no tolerance of the tool's or of a tile's puts a probe on a face.
  const Bnd_Box box = looseBox(tool);
  if (box.IsVoid()) return;
  const double depth = std::max(1e-3 * std::sqrt(box.SquareExtent()), 10.0 * widestTolerance(tool));
  probes_ = probesOf(tool, depth, where);
}

CutCheck::Before::Before(const CutCheck& check, std::vector<TopoDS_Shape> shapes, const Bnd_Box& box)
    : probes_(&check.probes_),
      shapes_(std::move(shapes)),
      box_(box),
      inside_(check.probes_.inside.size(), kUnknown),
      outside_(check.probes_.outside.size(), kUnknown) {}
CutCheck::Before::~Before() = default;
CutCheck::Before::Before(Before&&) noexcept = default;

bool CutCheck::Before::holdsInsideProbe(std::size_t i) { return holds(inside_[i], probes_->inside[i]); }
bool CutCheck::Before::holdsOutsideProbe(std::size_t i) { return holds(outside_[i], probes_->outside[i]); }

bool CutCheck::Before::holds(Answer& known, const gp_Pnt& probe) {
  if (known == kUnknown) {
    // Made once a shape: each made its own search structure for every point otherwise.
    if (tests_.empty())
      for (const TopoDS_Shape& shape : shapes_) tests_.emplace_back(shape);
    known = kNo;
    for (InsideTest& test : tests_) {
      if (test.strictlyInside(probe)) {
        known = kYes;
        break;
      }
    }
  }
  return known == kYes;
}

bool CutCheck::plausible(Before& before, const std::vector<TopoDS_Shape>& after) const {
  const Bnd_Box& from = before.box();
  for (const TopoDS_Shape& piece : after)
    if (kernel::volume(piece) < -kVolumeEpsilon || !verticesWithin(piece, from)) return false;
  std::vector<InsideTest> afterTests;
  const auto madeAfterTests = [&]() -> std::vector<InsideTest>& {
    if (afterTests.empty())
      for (const TopoDS_Shape& shape : after) afterTests.emplace_back(shape);
    return afterTests;
  };
  const auto inAnyAfter = [&](const gp_Pnt& probe) {
    for (InsideTest& test : madeAfterTests())
      if (test.strictlyInside(probe)) return true;
    return false;
  };
  for (std::size_t i = 0; i < probes_.inside.size(); ++i)
    if (!from.IsOut(probes_.inside[i]) && before.holdsInsideProbe(i) && inAnyAfter(probes_.inside[i])) return false;
  // Lost only where every piece has the point outside: on a face within its tolerance is no loss.
  const auto outOfAll = [&](const gp_Pnt& probe) {
    for (InsideTest& test : madeAfterTests())
      if (!test.strictlyOutside(probe)) return false;
    return true;
  };
  for (std::size_t i = 0; i < probes_.outside.size(); ++i)
    if (!from.IsOut(probes_.outside[i]) && before.holdsOutsideProbe(i) && outOfAll(probes_.outside[i])) return false;
  return true;
}

ResultCheck CutCheck::of(const Tile& tile) const {
  // Made at the first result: a slab cut in the plane asks for none, nor for its solid.
  auto before = std::make_shared<std::optional<Before>>();
  return [this, &tile, before](const TopoDS_Shape& result) {
    if (!*before) before->emplace(*this, std::vector<TopoDS_Shape>{tile.shape()}, tile.box);
    std::vector<TopoDS_Shape> pieces;
    for (TopExp_Explorer it(result, TopAbs_SOLID); it.More(); it.Next()) pieces.push_back(it.Current());
    return plausible(**before, pieces);
  };
}

}  // namespace embedded_cad::kernel::detail
