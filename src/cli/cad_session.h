#pragma once

// The embedded CAD as the zelmo command arranges it for one run: the CAD situation before the
// script, the directives, and what is read and written from the drawing afterwards.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/object.h"
#include "embedded_cad/design_comparison.h"
#include "embedded_cad/section_view.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/runner.h"

namespace embedded_cad {
class Application;
class Document;
}  // namespace embedded_cad

namespace cli {

class CadSession : public Drawing {
 public:
  // Sets the situation up. Running: the CAD class is registered and an application with one open
  // drawing is running. Startable: the class is registered, nothing runs. None: the class is not
  // registered (an earlier registration is removed) and nothing runs. The CAD kernel is initialised
  // (its signal handling installed) first, so a host can put its own in place afterwards. Raises
  // nothing.
  explicit CadSession(CadSituation situation);
  ~CadSession() override;
  CadSession(const CadSession&) = delete;
  CadSession& operator=(const CadSession&) = delete;

  // Directives, in the active drawing of the running application. Each raises std::runtime_error
  // when no application runs or no drawing is open, and the CAD's automation::Error otherwise.
  void stockBox(const std::array<double, 6>& corners) override;
  void stockCylinder(double x0, double x1, double radius) override;
  void stockStep(const std::filesystem::path& file) override;
  void group(const std::string& name, const std::string& from) override;
  void cut(const Statement& cut) override;  // cad_session_cuts.cpp

  // Entities, groups and the volume of "PART" of the active drawing; empty when there is none. An
  // entity that cannot be measured, or whose measures are not finite, is listed with the reason;
  // the others keep their measures, and PART's volume is that of the solids that could be measured.
  // Raises nothing of its own.
  DrawingSummary summary() const;

  // The volume of the solids of "PART" in the active drawing; 0 when there is no drawing, no such
  // group, or it cannot be measured.
  double partVolume() const;

  // How the Booleans and the cuts of this process came through when the plain way failed, by the
  // way that gave the result, for the report's summary ("rescues").
  static std::vector<std::pair<std::string, double>> rescues();
  // The Booleans since the last look that came through only with the tool moved by a hair, each as
  // a message with the bound of the volume it may have changed.
  static std::vector<std::string> takePerturbations();

 private:
  // The kernel's part of rescues() (cad_session.cpp).
  static std::vector<std::pair<std::string, double>> booleanRescues();

 public:

  // The handle of an entity object; none for anything else.
  static std::optional<std::string> handleOf(const automation::ObjectPtr& object);

  // Outputs of the active drawing, written at `path` as it is (callers make them atomic). Each
  // raises std::runtime_error when there is no drawing and automation::Error when the CAD cannot
  // write the file.
  // STEP solids are named "GROUP HANDLE"; `labels` names others by handle ("tool" for the tool's).
  void exportStep(const std::filesystem::path& path,
                  const std::map<std::string, std::string>& labels = {}) const;  // every visible solid, in its colour
  void exportStepPart(const std::filesystem::path& path,
                      const std::map<std::string, std::string>& labels = {}) const;  // the solids of "PART" alone
  void exportStl(const std::filesystem::path& path) const;   // the solids of "PART"
  // `caption`: words in the picture's corner (host::renderPng).
  void renderPng(const std::filesystem::path& path, int width, int height, const std::string& caption = {}) const;

  // The plane `option` names for the visible solids but the tool (handle `tool`), the half facing
  // the picture's camera taken away: none for off, and by default none unless the run is `turning`
  // or PART is turned about the X axis, which get the plane z = 0 through the spindle. None too
  // when there is no drawing or no solid to cut. Raises automation::Error when the CAD cannot
  // measure the solids.
  std::optional<embedded_cad::host::SectionPlane> sectionPlane(const SectionOption& option, bool turning,
                                                               const std::string& tool) const;
  // renderPng with every visible solid but the tool cut by `plane`; the messages of the solids
  // shown whole (embedded_cad/section_view.h).
  std::vector<std::string> renderSectionPng(const std::filesystem::path& path, int width, int height,
                                            const embedded_cad::host::SectionPlane& plane,
                                            const std::string& tool) const;

  // --design. From recordCuts() on, the solid every cut takes away within `design` is kept with
  // the line setCutLine() gave last (an application started later is watched from its first step).
  void recordCuts(const embedded_cad::host::Box& design);
  void setCutLine(int line);
  // PART of the active drawing against `design`, each gouge with the lines whose cuts reach into
  // it. Raises std::runtime_error when there is no drawing, automation::Error when a Boolean fails.
  embedded_cad::host::DesignComparison compareWithDesign(const embedded_cad::host::Design& design,
                                                         const embedded_cad::host::DeviationTolerances& tolerances) const;
  // The pieces as coloured solids of the drawing (host::addDeviationSolids); their labels by handle.
  std::map<std::string, std::string> addDeviationSolids(const embedded_cad::host::DesignComparison& comparison);
  // The picture of the comparison (host::renderDeviationPng), written at `path` as it is.
  void renderDeviationPng(const std::filesystem::path& path, int width, int height,
                          const embedded_cad::host::Design& design,
                          const embedded_cad::host::DesignComparison& comparison) const;
  // The box of PART's solids; none when it holds none that can be measured.
  std::optional<embedded_cad::host::Box> partBox() const;

  // The active drawing of the running application, or nullptr.
  std::shared_ptr<embedded_cad::Document> activeDrawing() const;

 private:
  // The same; raises std::runtime_error when there is none.
  std::shared_ptr<embedded_cad::Document> requireDrawing() const;

  CadSituation situation_;
  // The application of the `running` situation: held so it keeps running through the script.
  std::shared_ptr<embedded_cad::Application> application_;
  std::shared_ptr<embedded_cad::host::CutLog> cuts_;  // when recording
  bool cutsWatched_ = false;                          // the running application records into cuts_
};

}  // namespace cli
