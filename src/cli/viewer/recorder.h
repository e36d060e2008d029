#pragma once

// Records a run for the viewer page as it goes: every call (line, member, outcome, time, the volume
// removed so far, where the tool is) and snapshots of the drawing's solids at a fixed number of
// points of the run. The host calls it around the statements it runs; nothing here changes the
// drawing.
//
//   ViewerRecorder recorder(drawing, {.frames = 100, .expectedCalls = script.callCount()});
//   setUpdateObserver(app, [&](auto&, const std::string& handle) { recorder.noteUpdate(handle); });
//   ... after each directive: recorder.afterDirective();  after each call:
//   recorder.afterCall(record); recorder.finish();  writePage(file, recorder.run());

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "embedded_cad/snapshot.h"
#include "cli/report.h"
#include "cli/viewer/page.h"

namespace embedded_cad {
class Document;
}

namespace cli::viewer {

struct RecorderSettings {
  // About this many snapshots over the run, spread evenly over the expected calls; one after each
  // directive, at each failed call and at the end come on top. At least 1.
  int frames = 100;
  // The calls the run will make (the progress total); 0 when unknown: then every call is a
  // snapshot point.
  int expectedCalls = 0;
  // Chordal deflection of the meshes in drawing units; 0 chooses it from the solids' size
  // (SnapshotMesher).
  double deflection = 0;
};

class ViewerRecorder {
 public:
  // `drawing` gives the drawing the run works in, or nullptr while there is none (before a
  // StartAcad that starts the CAD). Raises automation::Error "Invalid input" for frames < 1 or a
  // bad deflection.
  ViewerRecorder(std::function<std::shared_ptr<embedded_cad::Document>()> drawing,
                 RecorderSettings settings);

  // Spreads the snapshots over this many calls from now on (RecorderSettings::expectedCalls).
  void setExpectedCalls(int calls) { settings_.expectedCalls = calls; }

  // The page's title and the name of the script or program the steps' lines refer to.
  void setSource(std::string title, std::string name);
  // The text of the source's lines by number (1 first): each step then shows its line as written.
  void setSourceLines(std::function<std::string(int line)> lineText);
  // The statement about to run, as written: the line a step shows without the source text.
  void noteStatement(std::string text);

  // An entity was redrawn (the CAD's Update observer). The tool is the solid redrawn last that is
  // not in group "PART": MoveTool and MakeToolMill redraw it, cuts redraw the workpiece.
  void noteUpdate(const std::string& handle);

  // afterDirective, afterCall and finish raise automation::Error when the CAD fails to measure the
  // drawing; the run itself is not affected, and the host decides what to do with the page. A
  // snapshot the CAD cannot mesh is left out, with a "snapshot_failed" warning on its step.

  // A directive changed the drawing: what it added to "PART" is stock, and a snapshot follows.
  void afterDirective();

  // A directive failed (`what` as "@stock box", `error` the CAD's words): a failed step of its
  // own, so the page marks where the run stopped, with a snapshot of the drawing as it was left.
  void afterFailedDirective(int line, const std::string& what, const std::string& error);

  // A call is done: measures the workpiece and the tool and takes a snapshot when one is due.
  void afterCall(const CallRecord& call);

  void addWarning(Warning warning) { run_.warnings.push_back(std::move(warning)); }
  void addMessage(std::string text) { run_.messages.push_back(std::move(text)); }
  // The plane the page cuts the workpiece by; none shows it whole.
  void setSection(std::optional<embedded_cad::host::SectionPlane> plane) { run_.section = plane; }

  // The end of the run: a last snapshot unless the last step has one.
  void finish();

  // The comparison with the design, after finish(): each piece's solid (by its handle) meshed as
  // the snapshots are. Raises automation::Error when the CAD cannot mesh them, std::runtime_error
  // when a piece's solid is not in the drawing.
  void setDesign(DeviationView design);

  const ViewerRun& run() const { return run_; }

 private:
  double partVolume(const embedded_cad::Document& drawing);
  void snapshot(const embedded_cad::Document& drawing, int step);
  int toolIndex(const embedded_cad::Document& drawing);
  // Whether a snapshot is due after the n-th call (1-based).
  bool snapshotDue(int calls) const;
  int meshIndex(const std::shared_ptr<const SolidMesh>& mesh);
  // Measures the drawing into `step` and appends it; takes a snapshot when `snapshotNow` or due.
  void addStep(Step step, bool snapshotNow);

  std::function<std::shared_ptr<embedded_cad::Document>()> drawing_;
  RecorderSettings settings_;
  embedded_cad::host::SnapshotMesher mesher_;
  embedded_cad::host::GroupVolume partVolume_{"PART"};
  ViewerRun run_;
  std::function<std::string(int)> lineText_;  // empty without the source's lines
  std::string statement_;                 // the statement running, as written
  std::string updated_;                   // the last entity redrawn during the current call
  std::string toolHandle_;
  double lastPartVolume_ = 0;
  // Distinct meshes: by the mesh object first (the mesher hands out the same one for an unchanged
  // solid), then by content (a cut that removed nothing gives a new solid with the same mesh).
  std::unordered_map<const SolidMesh*, int> indexOfMesh_;
  std::unordered_multimap<std::size_t, int> indexOfContent_;
  // Meshes whose content was stored already: held so that their addresses, keys above, stay theirs.
  std::vector<std::shared_ptr<const SolidMesh>> aliases_;
  std::shared_ptr<const SolidMesh> lastTool_;
};

}  // namespace cli::viewer
