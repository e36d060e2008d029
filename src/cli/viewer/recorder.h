#pragma once

// Records a run for the viewer page as it goes: every call (line, member, outcome, time, the volume
// removed so far, where the tool is) and snapshots of the drawing's solids spread over the run. The
// host calls it around the statements it runs; nothing here changes the drawing.
//
// The snapshots follow the calls as they come, not a count known beforehand (a machining program's
// moves become any number of calls): one every `interval` calls, and when there are more than
// `frames` of them, every other one goes and the interval doubles, so they stay evenly spread and
// between frames / 2 and frames. Recording also keeps to a share of the run's own time: a snapshot
// due while recording has taken more than that waits for the run to catch up, and then shows the
// workpiece from the call that last changed it on.
//
//   ViewerRecorder recorder(drawing, {.frames = 100});
//   setUpdateObserver(app, [&](auto&, const std::string& handle) { recorder.noteUpdate(handle); });
//   ... after each directive: recorder.afterDirective();  after each call:
//   recorder.afterCall(record); recorder.finish();  writePage(file, recorder.run());

#include <chrono>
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
  // At most this many snapshots spread over the calls; one after each directive, at each failed
  // call and at the end come on top. At least 1.
  int frames = 100;
  // What recording may add to the run's own time (the calls' and the host's): a share of it, or,
  // while that is less, a tenth of a second, so a short run is not thinned by the clock.
  // Off where the frames were asked for: then they are kept to however long they take.
  bool keepToTime = true;
  double timeShare = 0.12;
  double timeAllowance = 0.1;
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

  // A host cut (a directive that cuts the workpiece through the CAD) is done: what it took from
  // "PART" is removed, and the snapshots go on as after a call (the next call's step shows it).
  void afterCut();

  // A directive failed (`what` as "@stock box", `error` the CAD's words): a failed step of its
  // own, so the page marks where the run stopped, with a snapshot of the drawing as it was left.
  void afterFailedDirective(int line, const std::string& what, const std::string& error);

  // A call is done: measures the workpiece and the tool and takes a snapshot when one is due.
  void afterCall(const CallRecord& call);

  void addWarning(Warning warning) { run_.warnings.push_back(std::move(warning)); }
  void addMessage(std::string text) { run_.messages.push_back(std::move(text)); }
  // The plane the page cuts the workpiece by; none shows it whole.
  void setSection(std::optional<embedded_cad::host::SectionPlane> plane) { run_.section = plane; }

  // The end of the run: a last snapshot unless the last step has one. Call it once, last.
  void finish();

  // The comparison with the design, after finish(): each piece's solid (by its handle) meshed as
  // the snapshots are. Raises automation::Error when the CAD cannot mesh them, std::runtime_error
  // when a piece's solid is not in the drawing.
  void setDesign(DeviationView design);

  const ViewerRun& run() const { return run_; }

 private:
  double partVolume(const embedded_cad::Document& drawing);
  // Measures "PART" after something that may have cut it; a change marks the step to come.
  void measureCut(const embedded_cad::Document& drawing);
  // `spread`: one of the regular spread, which thinning may take away again.
  void snapshot(const embedded_cad::Document& drawing, int step, bool spread);
  int toolIndex(const embedded_cad::Document& drawing);
  // Whether the time recording took so far leaves room for a snapshot now.
  bool withinTimeBudget() const;
  // The step a snapshot taken after `step` shows the workpiece from: the last cut when none of
  // the frames shows it yet (the snapshot was held back), else `step`.
  int shownFrom(int step) const;
  // A snapshot of the regular spread was taken: past `frames` of them, every other one goes.
  void thinFrames();
  // Drops the meshes no frame shows any more (thinned frames held them).
  void dropUnshownSolids();
  int meshIndex(const std::shared_ptr<const SolidMesh>& mesh);
  // Measures the drawing into `step` and appends it; takes a snapshot when `snapshotNow` or due.
  void addStep(Step step, bool snapshotNow);
  // Runs `work`, counting its time as the recording's.
  template <class Work>
  void timed(Work work);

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

  // The spread of snapshots: every `interval_` calls; run_.frames[i] is one of the spread when
  // spread_[i] (the others, after directives, failures and at the end, are never thinned).
  int interval_ = 1;
  int callsSinceSnapshot_ = 0;
  bool snapshotOwed_ = false;  // due, but held back by the time budget
  int lastCut_ = -1;           // the last step that changed the workpiece's volume
  std::vector<bool> spread_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  double recordingSeconds_ = 0;
};

}  // namespace cli::viewer
