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

std::size_t contentHash(const SolidMesh& mesh) {
  std::size_t hash = mesh.color[0] | mesh.color[1] << 8 | mesh.color[2] << 16;
  for (const auto& face : mesh.faces) hash = hash * 1099511628211ULL ^ host::faceHash(face);
  return hash;
}

bool sameContent(const SolidMesh& a, const SolidMesh& b) {
  return a.color == b.color && a.faces == b.faces;
}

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

void ViewerRecorder::afterDirective() {
  const auto drawing = drawing_();
  if (!drawing) return;
  const double volume = partVolume(*drawing);
  run_.stockVolume += volume - lastPartVolume_;
  lastPartVolume_ = volume;
  // Shown from the next call on: the directive ran after the last one.
  snapshot(*drawing, static_cast<int>(run_.steps.size()));
}

bool ViewerRecorder::snapshotDue(int calls) const {
  if (settings_.expectedCalls <= 0) return true;
  const long long frames = settings_.frames, expected = settings_.expectedCalls;
  return calls * frames / expected > (calls - 1) * frames / expected;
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
  addStep(std::move(step), !call.ok);
}

void ViewerRecorder::afterFailedDirective(int line, const std::string& what,
                                          const std::string& error) {
  Step step;
  step.line = line;
  step.op = what;
  step.ok = false;
  step.error = error;
  addStep(std::move(step), /*snapshotNow=*/true);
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
    lastPartVolume_ = partVolume(*drawing);
    step.removed = run_.stockVolume - lastPartVolume_;
    step.tool = toolIndex(*drawing);
    if (step.tool >= 0) step.toolAt = *host::SnapshotMesher::placementOf(*drawing, toolHandle_);
  }
  updated_.clear();
  run_.steps.push_back(std::move(step));
  const int index = static_cast<int>(run_.steps.size()) - 1;
  if (drawing && (snapshotDue(index + 1) || snapshotNow)) snapshot(*drawing, index);
}

void ViewerRecorder::finish() {
  const int last = static_cast<int>(run_.steps.size()) - 1;
  if (last < 0) return;
  // A directive after the last call made a frame past the last step: it is the end state.
  if (!run_.frames.empty() && run_.frames.back().step > last) {
    Frame end = std::move(run_.frames.back());
    run_.frames.pop_back();
    if (!run_.frames.empty() && run_.frames.back().step == last) run_.frames.pop_back();
    end.step = last;
    run_.frames.push_back(std::move(end));
    return;
  }
  if (!run_.frames.empty() && run_.frames.back().step == last) return;
  if (const auto drawing = drawing_()) snapshot(*drawing, last);
}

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
    aliases_.push_back(mesh);
  }
  indexOfMesh_.emplace(mesh.get(), index);
  return index;
}

void ViewerRecorder::snapshot(const embedded_cad::Document& drawing, int step) {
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
  if (!run_.frames.empty() && run_.frames.back().step == step) run_.frames.pop_back();
  run_.frames.push_back(std::move(frame));
}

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
