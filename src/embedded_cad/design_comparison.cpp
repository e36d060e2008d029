/*
 * Compares the machined solids of group "PART" with a design read from a STEP file and reports
 * where they differ: gouges, where the part lacks design material, and excesses, where it has too
 * much. During a run a CutLog can collect the removed solids through the application's cut
 * observer, each with the log's current line. The comparison uses that log afterwards to name the
 * lines that reach each gouge. Its result can then be added to the drawing as coloured solids or
 * rendered as a picture. Recording therefore has to be switched on before the cuts are made.
 */
#include "embedded_cad/design_comparison.h"

#include <algorithm>

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/deviation.h"
#include "embedded_cad/kernel/exchange.h"
#include "embedded_cad/kernel/legend.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/placements.h"
#include "embedded_cad/model.h"
#include "embedded_cad/model_range.h"

namespace embedded_cad::host {

namespace {

Box boxOf(const kernel::BoundingBox& box) {
  // An empty box turns into a point at the origin, which can no longer be told from a real one; a
  // caller that cares must test for empty first, as CutLog::add does.
  if (box.empty) return {0, 0, 0, 0, 0, 0};
  return {box.min.X(), box.min.Y(), box.min.Z(), box.max.X(), box.max.Y(), box.max.Z()};
}

// Elements 0 to 2 are the minimum corner and 3 to 5 the maximum. Touching counts as meeting: on
// one axis 0..1 and 1..2 meet, 0..1 and 1.5..2 do not.
bool boxesMeet(const Box& a, const Box& b) {
  for (int k = 0; k < 3; ++k)
    if (a[k] > b[k + 3] || b[k] > a[k + 3]) return false;
  return true;
}

std::string colorText(kernel::Rgb color) {
  return "RGB:" + std::to_string(color.r) + "," + std::to_string(color.g) + "," + std::to_string(color.b);
}

kernel::Rgb pieceColor(const DeviationPiece& piece, kernel::Rgb beyond) {
  return piece.withinTolerance ? kWithinColor : beyond;
}

}  // namespace

Design Design::read(const std::filesystem::path& path) {
  return cadCall([&] {
    const std::vector<TopoDS_Solid> solids = kernel::readStepSolids(path);
    Design design;
    // All solids of the file become one compound, so the rest of the code handles a single shape
    // however many there are.
    design.shape_ = kernel::compoundOf(std::vector<TopoDS_Shape>(solids.begin(), solids.end()));
    return design;
  });
}

Design Design::moved(const std::array<double, 3>& offset) const {
  // The offsets are checked before any geometry is built; the result is a new design and this one
  // keeps its place.
  for (double value : offset) requireCoordinate(value);
  return cadCall([&] {
    Design design;
    design.shape_ =
        kernel::transformed(shape_, kernel::translation(gp_Vec(offset[0], offset[1], offset[2])));
    return design;
  });
}

Box Design::box() const {
  return cadCall([&] { return boxOf(kernel::boundingBox(shape_)); });
}

double Design::volume() const {
  return cadCall([&] { return kernel::volume(shape_); });
}

// ---------------------------------------------------------------------------------------------------------

struct CutLog::Cut {
  int line;
  Box box;
  kernel::Solid removed;  // shares the geometry of the solid the cut took away
};

// Constructor and destructor are defined here because Cut is a complete type only in this file.
CutLog::CutLog() = default;
CutLog::~CutLog() = default;

void CutLog::add(const kernel::Solid& removed) {
  // The enclosing box is what the solid keeps already: nothing is measured during the run.
  const kernel::BoundingBox box = removed.enclosingBox();
  if (box.empty) return;
  const Box cut = boxOf(box);
  // With a region of interest set, cuts whose box misses it are dropped, which keeps the log and
  // later searches small.
  if (within_ && !boxesMeet(cut, *within_)) return;
  cuts_.push_back({line_, cut, removed});
}

std::size_t CutLog::size() const { return cuts_.size(); }

std::vector<int> CutLog::linesReaching(const TopoDS_Shape& piece, const Box& box) const {
  std::vector<int> lines;
  for (const Cut& cut : cuts_) {
    if (!boxesMeet(cut.box, box)) continue;
    if (std::find(lines.begin(), lines.end(), cut.line) != lines.end()) continue;
    if (cadCall([&] { return kernel::overlapsWithVolume(cut.removed.shape(), piece); })) lines.push_back(cut.line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void recordCuts(Application& application, std::shared_ptr<CutLog> log) {
  // A null log removes the observer. Otherwise the observer shares ownership of the log, which
  // stays alive while it is installed.
  if (!log) return application.setCutObserver({});
  application.setCutObserver([log](const kernel::Solid& removed) { log->add(removed); });
}

// ---------------------------------------------------------------------------------------------------------

bool DesignComparison::gouged() const {
  // Excesses and gouges within tolerance do not count, so a part can have gouge pieces and still
  // not be gouged.
  return std::any_of(gouges.begin(), gouges.end(), [](const DeviationPiece& piece) { return !piece.withinTolerance; });
}

namespace {

std::vector<DeviationPiece> piecesOf(const std::vector<kernel::DeviationPiece>& found, double tolerance,
                                     double& total) {
  std::vector<DeviationPiece> pieces;
  total = 0;
  for (const kernel::DeviationPiece& each : found) {
    DeviationPiece piece;
    piece.volume = each.volume;
    piece.box = boxOf(each.box);
    piece.depth = each.depth;
    piece.depthBound = each.depthBound;
    // A depth equal to the tolerance is still within it: 0.05 passes at 0.05. The decision uses
    // the depth, not its bound.
    piece.withinTolerance = each.depth <= tolerance;
    piece.solid = each.solid;
    // The total includes the pieces within tolerance.
    total += each.volume;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace

DesignComparison compareWithDesign(const Document& document, const Design& design,
                                   const DeviationTolerances& tolerances, const CutLog* cuts) {
  auto part = document.findGroup("PART");
  if (!part) throw automation::cadFailure(kKeyNotFound);
  return cadCall([&] {
    std::vector<TopoDS_Shape> solids;
    for (const auto& entity : part->memberList())
      if (entity->kind() == EntityKind::kSolid) solids.push_back(entity->solid().shape());
    const TopoDS_Shape partShape = kernel::compoundOf(solids);
    DesignComparison comparison;
    const kernel::Deviation found = kernel::deviationPieces(design.shape(), partShape);
    comparison.gouges = piecesOf(found.gouges, tolerances.gouge, comparison.gougeVolume);
    comparison.excesses = piecesOf(found.excesses, tolerances.excess, comparison.excessVolume);
    // Only gouges get lines, since an excess is material that no cut took away. Without a log the
    // lines are left unset.
    if (cuts)
      for (DeviationPiece& gouge : comparison.gouges) gouge.lines = cuts->linesReaching(gouge.solid, gouge.box);
    return comparison;
  });
}

SolidLabels addDeviationSolids(Document& document, const DesignComparison& comparison) {
  SolidLabels labels;
  // New entities take their colour from CECOLOR, so it is changed for each piece; the value saved
  // here is put back on success and on failure alike.
  const automation::Variant current = document.getVariable("CECOLOR");
  const auto add = [&](const std::vector<DeviationPiece>& pieces, const char* group, const char* label,
                       kernel::Rgb color) {
    // The group is requested even when there are no pieces.
    auto target = document.addGroup(group);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      document.setVariable("CECOLOR", automation::Variant(colorText(pieceColor(pieces[i], color))));
      auto entity = cadCall([&] { return document.addSolid(pieces[i].solid); });
      target->append(entity);
      // Labels count from 1 within each group, as in "gouge 1", and are keyed by entity handle.
      labels[entity->handle()] = std::string(label) + " " + std::to_string(i + 1);
    }
  };
  try {
    add(comparison.gouges, "GOUGE", "gouge", kGougeColor);
    add(comparison.excesses, "EXCESS", "excess", kExcessColor);
  } catch (...) {
    // Only the colour is restored; solids added before the failure stay in the drawing.
    document.setVariable("CECOLOR", current);
    throw;
  }
  document.setVariable("CECOLOR", current);
  return labels;
}

kernel::Picture deviationPicture(const Document& document, const Design& design, const DesignComparison& comparison,
                                 int width, int height) {
  auto part = document.findGroup("PART");
  if (!part) throw automation::cadFailure(kKeyNotFound);
  return cadCall([&] {
    std::vector<kernel::ColoredShape> shapes;
    for (const auto& entity : part->memberList()) {
      // Entities other than solids and solids without volume have nothing to show and are skipped
      // before the intersection.
      if (entity->kind() != EntityKind::kSolid || entity->solid().volume() <= 0.0) continue;
      // What the design keeps of the part: the excesses show in their own colour, not under it.
      const TopoDS_Shape kept =
          kernel::solidBoolean(entity->solid().shape(), design.shape(), kernel::BooleanOperation::kIntersection);
      shapes.push_back({kept, entity->color().displayRgb()});
    }
    // Gouges lie where the part has no material, so they are drawn as solids of their own beside
    // the kept part.
    for (const DeviationPiece& piece : comparison.gouges) shapes.push_back({piece.solid, pieceColor(piece, kGougeColor)});
    for (const DeviationPiece& piece : comparison.excesses)
      shapes.push_back({piece.solid, pieceColor(piece, kExcessColor)});
    kernel::Picture picture = kernel::render(shapes, kernel::RenderOptions{width, height});
    kernel::drawLegend(picture, {{kGougeColor, "gouge"}, {kExcessColor, "excess"}, {kWithinColor, "within tolerance"}});
    return picture;
  });
}

void renderDeviationPng(const Document& document, const Design& design, const DesignComparison& comparison,
                        const std::filesystem::path& path, int width, int height) {
  // The picture is complete before the path is used, so a failed render writes no file.
  const kernel::Picture picture = deviationPicture(document, design, comparison, width, height);
  cadCall([&] { kernel::writePng(path, picture); });
}

}  // namespace embedded_cad::host
