/*
 * Sets up the embedded CAD in one of three situations for a run, then passes directives,
 * measurements, exports and pictures on to the host functions. Calls that cannot do without a
 * drawing fetch it through requireDrawing(), which throws; summary(), partVolume() and
 * sectionPlane() go through activeDrawing() and give an empty result instead. Between calls the
 * session keeps the situation, the application of the Running case and the cut log. The log exists
 * from recordCuts() on, is fed its line numbers by setCutLine() and is read by
 * compareWithDesign().
 */
#include "cli/cad_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "automation/type_info.h"
#include "embedded_cad/host.h"

namespace cli {

namespace host = embedded_cad::host;

CadSession::CadSession(CadSituation situation) : situation_(situation) {
  host::initialiseKernel();
  switch (situation) {
    case CadSituation::Running:
      // Installed and running, as on a desktop where the user has the CAD open: StartAcad attaches.
      host::registerApplicationClass();
      application_ = host::makeApplication();
      // With a document open from the start, directives given before the script already find a
      // drawing.
      host::addDocument(*application_);
      break;
    case CadSituation::Startable: host::registerApplicationClass(); break;
    case CadSituation::None: host::unregisterApplicationClass(); break;
  }
}

CadSession::~CadSession() = default;

// Asks the host for the running application and does not use application_, which is set in the
// Running situation alone; an application the script starts later is found this way too.
std::shared_ptr<embedded_cad::Document> CadSession::activeDrawing() const {
  const std::shared_ptr<embedded_cad::Application> application = host::runningApplication();
  if (!application) return nullptr;
  return host::activeDocument(*application);
}

// Repeats the two lookups of activeDrawing() because its nullptr does not tell a missing
// application from a missing drawing, and the messages differ. StartAcad is suggested in the
// Startable situation alone.
std::shared_ptr<embedded_cad::Document> CadSession::requireDrawing() const {
  const std::shared_ptr<embedded_cad::Application> application = host::runningApplication();
  if (!application) {
    throw std::runtime_error(situation_ == CadSituation::Startable
                                 ? "no CAD application is running yet (StartAcad starts one)"
                                 : "no CAD application is running");
  }
  std::shared_ptr<embedded_cad::Document> drawing = host::activeDocument(*application);
  if (!drawing) throw std::runtime_error("the CAD application has no drawing open");
  return drawing;
}

// The shared_ptr from requireDrawing() is a temporary that lives until the whole expression ends,
// so the drawing stays alive during the host call. The other one-line calls here rely on the same.
void CadSession::stockBox(const std::array<double, 6>& corners) { host::addStockBox(*requireDrawing(), corners); }

void CadSession::stockCylinder(double x0, double x1, double radius) {
  host::addStockCylinder(*requireDrawing(), x0, x1, radius);
}

void CadSession::stockStep(const std::filesystem::path& file) { host::addStockStep(*requireDrawing(), file); }

void CadSession::recordCuts(const host::Box& design) {
  cuts_ = std::make_shared<host::CutLog>();
  cuts_->keepOnlyWithin(design);
  setCutLine(0);
}

// Besides storing the line, this attaches the log to the application. When none was running at
// recordCuts(), each later call tries again until one is found, so it must be called as the script
// advances. Without a log it does nothing.
void CadSession::setCutLine(int line) {
  if (!cuts_) return;
  // Set before the log is attached below, so the first recorded cut already has its line.
  cuts_->setLine(line);
  if (cutsWatched_) return;
  if (const std::shared_ptr<embedded_cad::Application> application = host::runningApplication()) {
    host::recordCuts(*application, cuts_);
    cutsWatched_ = true;
  }
}

// The log is lent as a raw pointer and stays owned by the session; it is null when recordCuts()
// was not called.
host::DesignComparison CadSession::compareWithDesign(const host::Design& design,
                                                     const host::DeviationTolerances& tolerances) const {
  return host::compareWithDesign(*requireDrawing(), design, tolerances, cuts_.get());
}

std::map<std::string, std::string> CadSession::addDeviationSolids(const host::DesignComparison& comparison) {
  return host::addDeviationSolids(*requireDrawing(), comparison);
}

void CadSession::renderDeviationPng(const std::filesystem::path& path, int width, int height,
                                    const host::Design& design, const host::DesignComparison& comparison) const {
  host::renderDeviationPng(*requireDrawing(), design, comparison, path, width, height);
}

// Joins the boxes of the entities listed in PART; rows without a box are passed over. Indices 0 to
// 2 hold the low corner and 3 to 5 the high one, so boxes spanning 0 to 10 and 5 to 20 in x give 0
// to 20.
std::optional<host::Box> CadSession::partBox() const {
  std::optional<host::Box> box;
  const DrawingSummary drawing = summary();
  for (const auto& [name, handles] : drawing.groups) {
    if (name != "PART") continue;
    for (const EntityRow& row : drawing.entities) {
      if (!row.bbox || std::find(handles.begin(), handles.end(), row.handle) == handles.end()) continue;
      // The first box found is the starting value; starting from zeros would pull the origin into
      // the result.
      if (!box) box = row.bbox;
      for (int k = 0; k < 3; ++k) {
        (*box)[k] = std::min((*box)[k], (*row.bbox)[k]);
        (*box)[k + 3] = std::max((*box)[k + 3], (*row.bbox)[k + 3]);
      }
    }
  }
  return box;
}

void CadSession::group(const std::string& name, const std::string& from) {
  const auto drawing = requireDrawing();
  if (from.empty()) host::makeGroup(*drawing, name);
  else host::appendGroup(*drawing, name, from);
}

namespace {

// An absent measure passes, so an entity that simply has no volume or length is not reported as an
// error.
bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

// One measure that is not finite discards all four: a row with a good box but a NaN volume loses
// both and gets an error text.
EntityRow rowOf(const host::EntityInfo& info) {
  EntityRow row{info.handle, info.type, info.visible, info.color, info.bbox, info.volume, info.area, info.length,
                info.error};
  // The host's own reason is kept; going on could replace it with the general one below.
  if (row.error) return row;
  // A measure that is not finite says nothing true; listing it as null would hide that.
  bool boxFinite = true;
  if (row.bbox)
    for (double v : *row.bbox) boxFinite = boxFinite && std::isfinite(v);
  if (!boxFinite || !finite(row.volume) || !finite(row.area) || !finite(row.length)) {
    row.error = "the CAD gave measures that are not finite numbers";
    // With the volume gone, summary() leaves this entity out of PART's total.
    row.bbox.reset(), row.volume.reset(), row.area.reset(), row.length.reset();
  }
  return row;
}

}  // namespace

// Entities are read before groups because a group holds only handles, whose volumes are looked up
// in solidVolumes. If PART lists A with 100, B with 50 and C without a volume, 150 is added to
// partVolume and C adds nothing.
DrawingSummary CadSession::summary() const {
  DrawingSummary summary;
  const auto drawing = activeDrawing();
  if (!drawing) return summary;
  std::map<std::string, double> solidVolumes;
  for (const host::EntityInfo& info : host::listEntities(*drawing)) {
    summary.entities.push_back(rowOf(info));
    const EntityRow& row = summary.entities.back();
    if (row.volume) solidVolumes[row.handle] = *row.volume;
  }
  for (const host::GroupInfo& group : host::listGroups(*drawing)) {
    summary.groups.emplace_back(group.name, group.handles);
    if (automation::equalsIgnoreCase(group.name, "PART"))
      for (const std::string& handle : group.handles)
        if (const auto found = solidVolumes.find(handle); found != solidVolumes.end()) summary.partVolume += found->second;
  }
  // Counted last and in its own try block, so a failure here leaves partSolids at its initial
  // value and keeps the rows and groups gathered above.
  try {
    summary.partSolids = host::groupSolidCount(*drawing, "PART");
  } catch (const automation::Error&) {
    // a part that cannot be made whole: its entities' rows say why
  }
  return summary;
}

// The names are the keys under which the counts are reported, and rescues() appends the cut
// counters after them. Whole counts stay exact as doubles up to 2^53.
std::vector<std::pair<std::string, double>> CadSession::booleanRescues() {
  const embedded_cad::kernel::BooleanRescues b = host::booleanRescues();
  return {{"fuzzy", static_cast<double>(b.fuzzy)},         {"fused_tiles", static_cast<double>(b.fused)},
          {"split_tiles", static_cast<double>(b.split)},    {"exact_tori", static_cast<double>(b.rebuilt)},
          {"perturbed", static_cast<double>(b.perturbed)},  {"booleans_failed", static_cast<double>(b.failed)},
          {"budgets_spent", static_cast<double>(b.budgetsSpent)}};
}

std::vector<std::string> CadSession::takePerturbations() {
  std::vector<std::string> messages;
  for (const embedded_cad::kernel::Perturbation& p : host::takePerturbations()) {
    // The fixed words take a little over 100 characters, which leaves more than 80 for the
    // operation; snprintf cuts off a longer name and does not overrun. A bound of 0.01234 is
    // printed as 0.0123.
    char text[200];
    std::snprintf(text, sizeof text,
                  "a %s came through only with the tool moved by 1e-6 mm; it may differ from the exact one by "
                  "up to %.3g mm3",
                  p.operation.c_str(), p.volumeBound);
    messages.emplace_back(text);
  }
  return messages;
}

// Differs from summary().partVolume when a solid cannot be measured: that one adds up the solids
// that could be, this one drops to 0 as soon as groupVolume() raises.
double CadSession::partVolume() const {
  const auto drawing = activeDrawing();
  if (!drawing) return 0;
  try {
    return host::groupVolume(*drawing, "PART");
  } catch (const automation::Error&) {
    return 0;  // the stock cannot be measured; the report's entities say why
  }
}

std::optional<std::string> CadSession::handleOf(const automation::ObjectPtr& object) { return host::handleOf(object); }

void CadSession::exportStep(const std::filesystem::path& path, const std::map<std::string, std::string>& labels) const {
  host::exportStep(*requireDrawing(), path, labels);
}

void CadSession::exportStepPart(const std::filesystem::path& path,
                                const std::map<std::string, std::string>& labels) const {
  host::exportStep(*requireDrawing(), path, "PART", labels);
}

void CadSession::exportStl(const std::filesystem::path& path) const { host::exportStl(*requireDrawing(), path); }

void CadSession::renderPng(const std::filesystem::path& path, int width, int height, const std::string& caption) const {
  host::renderPng(*requireDrawing(), path, width, height, caption);
}

// Settles axis and position first, then lets the host find the plane, which may still be none. In
// Default mode the values in `option` are ignored.
std::optional<host::SectionPlane> CadSession::sectionPlane(const SectionOption& option, bool turning,
                                                           const std::string& tool) const {
  const auto drawing = activeDrawing();
  if (!drawing || option.mode == SectionOption::Mode::Off) return std::nullopt;
  host::SectionChoice choice{option.axis, option.at};
  if (option.mode == SectionOption::Mode::Default) {
    // The test for a turned part runs only when the run itself is not turning.
    if (!turning && !host::partRevolvedAboutX(*drawing)) return std::nullopt;
    // The lathe's profiles lie in z = 0, through the spindle: the half-section shows them.
    choice = {2, 0.0};
  }
  return host::sectionPlane(*drawing, choice, tool);
}

std::vector<std::string> CadSession::renderSectionPng(const std::filesystem::path& path, int width, int height,
                                                      const host::SectionPlane& plane, const std::string& tool) const {
  return host::renderSectionPng(*requireDrawing(), path, width, height, plane, tool);
}

}  // namespace cli
