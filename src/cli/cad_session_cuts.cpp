// The cut directives, apart from the rest of the session: they work through the CAD facade, whose
// names Open CASCADE's headers (which the rest includes) would clash with.

#include "cad/cutter_sweeps.h"
#include "cli/cad_session.h"

namespace cli {

// Numbers are read by position, so the statement must already hold what its kind needs: three for
// a turn, nine for a line or an arc. The first is halved in each case, so 10 becomes 5.
void CadSession::cut(const Statement& s) {
  const std::vector<double>& v = s.numbers;
  if (s.kind == StatementKind::CutTurn) {
    const cad::Document document = cad::Application::attachRunning().activeDocument();
    cad::cutTurnedDisc(document.modelSpace(), document.group("PART"), v[0] / 2, {v[1], v[2], 0});
    return;
  }
  const cad::Cutter cutter{v[0] / 2, v[1], v[2]};
  // Checked before attaching to the CAD, so a refused cutter stops the directive with the drawing
  // untouched.
  cad::requireCutter(cutter);
  const cad::Document document = cad::Application::attachRunning().activeDocument();
  const cad::Group part = document.group("PART");
  const cad::ModelSpace modelSpace = document.modelSpace();
  // The statement's flags are passed negated: topClear or afterCut being set hands over false. An
  // arc takes no topClear.
  if (s.kind == StatementKind::CutLine)
    cad::cutAlong(
        modelSpace, part, cutter,
        cad::StraightCut{{v[3], v[4], v[5]}, {v[6], v[7], v[8]}, !s.topClear, !s.afterCut});
  else
    cad::cutAlong(modelSpace, part, cutter,
                  cad::ArcCut{{v[3], v[4], 0}, {v[5], v[6], v[7]}, v[8], !s.afterCut});
}

// The kernel's counters come first and the cut facade's are added behind them, giving the report
// one list.
std::vector<std::pair<std::string, double>> CadSession::rescues() {
  std::vector<std::pair<std::string, double>> counts = booleanRescues();
  const cad::CutRescues cuts = cad::cutRescues();
  counts.insert(counts.end(), {{"cuts_with_other_ends", static_cast<double>(cuts.otherEnds)},
          {"cuts_as_plunge_and_step", static_cast<double>(cuts.plungeSteps)},
          {"cuts_in_halves", static_cast<double>(cuts.halved)},
          {"cuts_in_pieces", static_cast<double>(cuts.inPieces)},
          {"cuts_failed", static_cast<double>(cuts.failed)}});
  return counts;
}

}  // namespace cli
