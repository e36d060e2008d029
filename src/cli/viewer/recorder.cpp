/*
 * Builds the ViewerRun that the page replays. Calls and failed steps become a Step with the volume
 * removed and the tool's place, and now and then a Frame lists the solids shown, with meshes
 * shared by content. Frames spread over the run are thinned past the limit and held back while
 * recording takes too much time. finish() settles the last frame and drops unused meshes, after
 * which setDesign() can add the comparison.
 */
#include "cli/viewer/recorder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "automation/error.h"
#include "embedded_cad/host.h"

namespace cli::viewer {

namespace host = embedded_cad::host;

namespace {

constexpr std::string_view kPart = "PART";

// The handle takes no part, here or in sameContent, so two solids of equal colour and faces share
// one entry. Multiplying between faces makes their order count.
std::size_t contentHash(const SolidMesh& mesh) {
  std::size_t hash = mesh.color[0] | mesh.color[1] << 8 | mesh.color[2] << 16;
  for (const auto& face : mesh.faces) hash = hash * 1099511628211ULL ^ host::faceHash(face);
  return hash;
}

bool sameContent(const SolidMesh& a, const SolidMesh& b) {
  return a.color == b.color && a.faces == b.faces;
}

// Only the drawing's names are put in upper case, so `group` has to be given in upper case.
bool inGroup(const embedded_cad::Document& drawing, std::string_view group,
             const std::string& handle) {
  for (const host::GroupInfo& info : host::listGroups(drawing)) {
    if (info.name.size() == group.size() &&
        std::equal(
            info.name.begin(), info.name.end(), group.begin(),
            [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }) &&
        std::find(info.handles.begin(), info.handles.end(), handle) != info.handles.end())
      return true;
  }
  return false;
}

}  // namespace

ViewerRecorder::ViewerRecorder(std::function<std::shared_ptr<embedded_cad::Document>()> drawing,
                               RecorderSettings settings)
    : drawing_(std::move(drawing)), settings_(settings), mesher_(settings.deflection) {
  if (settings_.frames < 1) throw automation::Error(automation::ErrorCode::InvalidArgument);
}

void ViewerRecorder::setSource(std::string title, std::string name) {
  run_.title = std::move(title);
  run_.sourceName = std::move(name);
}

void ViewerRecorder::setSourceLines(std::function<std::string(int)> lineText) {
  lineText_ = std::move(lineText);
}

void ViewerRecorder::noteStatement(std::string text) { statement_ = std::move(text); }

void ViewerRecorder::noteUpdate(const std::string& handle) { updated_ = handle; }

double ViewerRecorder::partVolume(const embedded_cad::Document& drawing) {
  return partVolume_.of(drawing);
}

// The destructor adds the time, so work that throws is counted too. The work still running is not
// yet in the sum that withinTimeBudget reads.
template <class Work>
void ViewerRecorder::timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  struct Count {
    double& seconds;
    std::chrono::steady_clock::time_point start;
    ~Count() { seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  } count{recordingSeconds_, start};
  work();
}

// Whatever the directive changed counts as stock: a block of 8000 in an empty drawing makes
// stockVolume 8000, and the next step's removed volume is still 0 if its call cuts nothing.
void ViewerRecorder::afterDirective() {
  timed([&] {
    const auto drawing = drawing_();
    if (!drawing) return;
    const double volume = partVolume(*drawing);
    run_.stockVolume += volume - lastPartVolume_;
    lastPartVolume_ = volume;
    // Shown from the next call on: the directive ran after the last one.
    snapshot(*drawing, static_cast<int>(run_.steps.size()), /*spread=*/false);
  });
}

// Leaves stockVolume alone, so the loss shows as removed from the next step on: stock of 8000 cut
// to 7900 gives 100.
void ViewerRecorder::afterCut() {
  timed([&] {
    if (const auto drawing = drawing_()) measureCut(*drawing);
  });
}

void ViewerRecorder::measureCut(const embedded_cad::Document& drawing) {
  const double volume = partVolume(drawing);
  // The index of the step about to be added: addStep measures before it pushes its step, and a cut
  // directive counts towards the next one.
  if (volume != lastPartVolume_) lastCut_ = static_cast<int>(run_.steps.size());
  lastPartVolume_ = volume;
}

// Compares the time spent on recording with a share of the run's own time. With a share of, say,
// 0.25 and an allowance of 1, 10 s elapsed and 2 s of recording leave 8 s, so 2 s are just
// allowed. The allowance lets early snapshots through while the run's own time is near zero.
bool ViewerRecorder::withinTimeBudget() const {
  if (!settings_.keepToTime) return true;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double runOwn = std::max(0.0, elapsed - recordingSeconds_);
  return recordingSeconds_ <= std::max(settings_.timeShare * runOwn, settings_.timeAllowance);
}

// A late snapshot is dated back to the last cut if no frame has come since: cut at step 40, last
// frame at 30, asked at 45, gives 40; with a frame at 42 it gives 45.
int ViewerRecorder::shownFrom(int step) const {
  return lastCut_ >= 0 && (run_.frames.empty() || lastCut_ > run_.frames.back().step) ? lastCut_ : step;
}

void ViewerRecorder::thinFrames() {
  if (std::count(spread_.begin(), spread_.end(), true) <= settings_.frames) return;
  // Every other one of the spread goes, the latest kept; the others stay where they are.
  std::vector<Frame> frames;
  std::vector<bool> spread;
  // The starting value makes the last one be kept: five of them keep the 1st, 3rd and 5th, four
  // keep the 2nd and 4th.
  bool keep = std::count(spread_.begin(), spread_.end(), true) % 2 == 0;
  for (std::size_t i = 0; i < run_.frames.size(); ++i) {
    if (spread_[i]) {
      keep = !keep;
      if (!keep) continue;
    }
    frames.push_back(std::move(run_.frames[i]));
    spread.push_back(spread_[i]);
  }
  run_.frames = std::move(frames);
  spread_ = std::move(spread);
  interval_ *= 2;
}

void ViewerRecorder::afterCall(const CallRecord& call) {
  Step step;
  step.line = call.line;
  step.op = call.op;
  step.ok = call.ok;
  step.ms = call.ms;
  step.cycleTime = call.cycleTime;
  if (!call.ok) {
    const automation::ErrorInfo error = call.error.value_or(automation::ErrorInfo{});
    step.error = error.description + " (" + error.hresultText() + ")";
  }
  timed([&] { addStep(std::move(step), !call.ok); });
}

void ViewerRecorder::afterFailedDirective(int line, const std::string& what,
                                          const std::string& error) {
  Step step;
  step.line = line;
  step.op = what;
  step.ok = false;
  step.error = error;
  timed([&] { addStep(std::move(step), /*snapshotNow=*/true); });
}

void ViewerRecorder::addStep(Step step, bool snapshotNow) {
  // Each line is read once, at its first step.
  if (!run_.lines.count(step.line)) {
    if (lineText_ && step.line >= 1)
      run_.lines.emplace(step.line, lineText_(step.line));
    else
      run_.lines.emplace(step.line, statement_);  // the first statement of a line stands for it
  }

  const auto drawing = drawing_();
  if (drawing) {
    measureCut(*drawing);
    step.removed = run_.stockVolume - lastPartVolume_;
    step.tool = toolIndex(*drawing);
    if (step.tool >= 0) step.toolAt = *host::SnapshotMesher::placementOf(*drawing, toolHandle_);
  }
  // Cleared even without a drawing, so that an update is not taken for a later call's.
  updated_.clear();
  run_.steps.push_back(std::move(step));
  const int index = static_cast<int>(run_.steps.size()) - 1;
  if (!drawing) return;
  if (snapshotNow) {
    // From the last cut on: the cut's own snapshot may have been held back by the time budget.
    snapshot(*drawing, shownFrom(index), /*spread=*/false);
    return;
  }
  // The debt stays while the budget says no, so the snapshot is taken at the first later call that
  // has time for it; the count restarts only then.
  if (++callsSinceSnapshot_ >= interval_) snapshotOwed_ = true;
  if (!snapshotOwed_ || !withinTimeBudget()) return;
  snapshotOwed_ = false;
  callsSinceSnapshot_ = 0;
  snapshot(*drawing, shownFrom(index), /*spread=*/true);
  thinFrames();
}

void ViewerRecorder::finish() {
  const int last = static_cast<int>(run_.steps.size()) - 1;
  if (last < 0) return;
  // A directive after the last call made a frame past the last step: it is the end state.
  if (!run_.frames.empty() && run_.frames.back().step > last) {
    Frame end = std::move(run_.frames.back());
    run_.frames.pop_back();
    spread_.pop_back();
    if (!run_.frames.empty() && run_.frames.back().step == last) {
      run_.frames.pop_back();
      spread_.pop_back();
    }
    // With ten steps, a frame at 10 moves to 9, and a frame already at 9 has given way to it.
    end.step = last;
    run_.frames.push_back(std::move(end));
    spread_.push_back(false);
  } else if (run_.frames.empty() || run_.frames.back().step != last) {
    if (const auto drawing = drawing_()) snapshot(*drawing, shownFrom(last), /*spread=*/false);
  }
  dropUnshownSolids();
}

// Thinned and replaced frames can leave meshes that nothing shows. Shown ones are marked 0, then
// numbered anew in order: of four solids with 0 and 3 in use, newIndex is 0, -1, -1, 1 and a frame
// of [0, 3] becomes [0, 1].
void ViewerRecorder::dropUnshownSolids() {
  std::vector<int> newIndex(run_.solids.size(), -1);
  for (const Frame& frame : run_.frames)
    for (int solid : frame.solids) newIndex[solid] = 0;
  std::vector<std::shared_ptr<const SolidMesh>> shown;
  for (std::size_t i = 0; i < run_.solids.size(); ++i) {
    if (newIndex[i] < 0) continue;
    newIndex[i] = static_cast<int>(shown.size());
    shown.push_back(run_.solids[i]);
  }
  if (shown.size() == run_.solids.size()) return;
  for (Frame& frame : run_.frames)
    for (int& solid : frame.solids) solid = newIndex[solid];
  run_.solids = std::move(shown);
  // The indexes by mesh no longer hold; the run is over.
  indexOfMesh_.clear();
  indexOfContent_.clear();
  aliases_.clear();
}

// The tool is the solid last updated that is outside the part group and has a placement; it stays
// so until another such update. A mesh object other than the last one adds an entry, so the index
// is that of the newest.
int ViewerRecorder::toolIndex(const embedded_cad::Document& drawing) {
  if (!updated_.empty() && updated_ != toolHandle_ && !inGroup(drawing, kPart, updated_) &&
      host::SnapshotMesher::placementOf(drawing, updated_))
    toolHandle_ = updated_;
  if (toolHandle_.empty()) return -1;
  std::shared_ptr<const SolidMesh> mesh = mesher_.unplacedSolid(drawing, toolHandle_);
  if (!mesh) return -1;  // erased, or consumed by a subtraction
  if (mesh != lastTool_) {
    lastTool_ = mesh;
    run_.tools.push_back(mesh);
  }
  return static_cast<int>(run_.tools.size()) - 1;
}

int ViewerRecorder::meshIndex(const std::shared_ptr<const SolidMesh>& mesh) {
  if (const auto found = indexOfMesh_.find(mesh.get()); found != indexOfMesh_.end())
    return found->second;
  const std::size_t hash = contentHash(*mesh);
  int index = -1;
  for (auto [it, end] = indexOfContent_.equal_range(hash); it != end; ++it) {
    if (sameContent(*run_.solids[it->second], *mesh)) {
      index = it->second;
      break;
    }
  }
  if (index < 0) {
    index = static_cast<int>(run_.solids.size());
    run_.solids.push_back(mesh);
    indexOfContent_.emplace(hash, index);
  } else {
    // Kept alive because indexOfMesh_ goes by address: a freed mesh's address could be given to a
    // new, different one, which would then get the wrong index.
    aliases_.push_back(mesh);
  }
  indexOfMesh_.emplace(mesh.get(), index);
  return index;
}

void ViewerRecorder::snapshot(const embedded_cad::Document& drawing, int step, bool spread) {
  Frame frame;
  frame.step = step;
  std::vector<std::shared_ptr<const SolidMesh>> meshes;
  try {
    meshes = mesher_.visibleSolids(drawing, toolHandle_);
  } catch (const automation::Error& error) {
    // A drawing the CAD cannot mesh at this point: the page goes on showing the last snapshot it
    // has, and the step says why.
    const int line = step < static_cast<int>(run_.steps.size()) ? run_.steps[step].line : 0;
    run_.warnings.push_back({line, "snapshot_failed",
                             "no snapshot of the workpiece here: " + error.info().description});
    return;
  }
  for (const auto& mesh : meshes) frame.solids.push_back(meshIndex(mesh));
  if (!run_.frames.empty() && run_.frames.back().solids == frame.solids) return;  // nothing changed
  if (!run_.frames.empty() && run_.frames.back().step == step) {
    // The new frame takes the old one's place, and may be thinned only if both could: one that had
    // to be there stays.
    spread = spread && spread_.back();
    run_.frames.pop_back();
    spread_.pop_back();
  }
  run_.frames.push_back(std::move(frame));
  spread_.push_back(spread);
}

// Finds each piece's mesh by its handle; the pieces hold their meshes themselves, so the indexes
// cleared by finish() are not needed. A piece without a solid raises before run_.design is set.
void ViewerRecorder::setDesign(DeviationView design) {
  const std::shared_ptr<embedded_cad::Document> drawing = drawing_();
  if (!drawing) throw std::runtime_error("no drawing holds the pieces of the comparison");
  std::unordered_map<std::string, std::shared_ptr<const SolidMesh>> byHandle;
  for (auto& mesh : mesher_.visibleSolids(*drawing)) byHandle[mesh->handle] = mesh;
  for (DeviationPiece& piece : design.pieces) {
    const auto found = byHandle.find(piece.handle);
    if (found == byHandle.end()) throw std::runtime_error("the solid of " + piece.kind + " " + std::to_string(piece.number) + " is not in the drawing");
    piece.mesh = found->second;
  }
  run_.design = std::move(design);
}

}  // namespace cli::viewer
