#pragma once

// Comparing the cut part with its design, for the host (conventions of host.h: millimetres, every
// failure an automation::Error in the CAD's words, single-threaded).
//
//   auto design = host::Design::read("plate.step").moved({0, 0, -10});
//   auto cuts = std::make_shared<host::CutLog>();
//   host::recordCuts(application, cuts);       // before the run; cuts->setLine(n) before each step
//   ...
//   const host::DesignComparison comparison = host::compareWithDesign(document, design, {}, cuts.get());
//
// gouge = design − PART (material removed that the design keeps), excess = PART − design, both exact
// Booleans, each split into its separate solids.

#include <TopoDS_Shape.hxx>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedded_cad/host.h"
#include "embedded_cad/kernel/render.h"

namespace embedded_cad {

namespace kernel {
class Solid;
}

namespace host {

using Box = std::array<double, 6>;  // {x0, y0, z0, x1, y1, z1}

// The solids of a design model.
class Design {
 public:
  // Every solid of the STEP file at `path`, read as addStockStep reads a stock (in a helper process
  // within a time limit, each solid checked valid and of positive volume). Raises the kernel's
  // words ("Cannot read STEP file 'F': ...").
  static Design read(const std::filesystem::path& path);

  // The same solids moved by `offset` (mm).
  Design moved(const std::array<double, 3>& offset) const;

  const TopoDS_Shape& shape() const { return shape_; }  // a compound of the solids
  Box box() const;                                       // tight
  double volume() const;

 private:
  TopoDS_Shape shape_;
};

// The solids the solid subtractions of an application took away during a run, each with the box
// that holds it and the program line it was made for: kept so the cuts that reach into a gouge can
// be named afterwards (only those whose box meets the gouge's are tested exactly).
class CutLog {
 public:
  CutLog();
  ~CutLog();
  CutLog(const CutLog&) = delete;
  CutLog& operator=(const CutLog&) = delete;

  // The line the cuts from now on are made for.
  void setLine(int line) { line_ = line; }
  // Cuts whose boxes do not meet `box` are not kept from now on: a gouge lies inside the design,
  // so they cannot reach into one.
  void keepOnlyWithin(const Box& box) { within_ = box; }
  void add(const kernel::Solid& removed);
  std::size_t size() const;

  // The lines, ascending and each once, whose cuts share a volume with `piece` (box `box`).
  std::vector<int> linesReaching(const TopoDS_Shape& piece, const Box& box) const;

 private:
  struct Cut;
  std::vector<Cut> cuts_;
  int line_ = 0;
  std::optional<Box> within_;
};

// Records every solid subtraction in `application`'s drawings into `log` from now on (replacing an
// earlier log); nullptr stops recording.
void recordCuts(Application& application, std::shared_ptr<CutLog> log);

// Pieces thinner than these (their depth, mm) are listed as within tolerance.
struct DeviationTolerances {
  double gouge = 0.01;
  double excess = 0.5;
};

// Depths are sampled (kernel/deviation.h): each face on a grid of at most 24 points a side, finer
// where it allows 0.25 mm steps, each edge every 0.25 mm, and every vertex. `depthBound` says how
// far the true greatest depth may lie above the sampled one.
struct DeviationPiece {
  double volume = 0;
  Box box{};
  double depth = 0;       // greatest distance of the piece from the design's surface
  double depthBound = 0;  // the true one is at most depth + depthBound
  std::vector<int> lines;  // gouges: the lines whose cuts reach into it (empty without a cut log)
  bool withinTolerance = false;
  TopoDS_Shape solid;
};

struct DesignComparison {
  double gougeVolume = 0;
  double excessVolume = 0;
  std::vector<DeviationPiece> gouges;    // largest first
  std::vector<DeviationPiece> excesses;  // largest first
  // A gouge beyond its tolerance.
  bool gouged() const;
};

// Compares the solids of group PART of `document` with `design`. `cuts` names the lines of each
// gouge (nullptr: none named). Raises "Key not found" when there is no group PART, and the kernel's
// words when a Boolean fails.
DesignComparison compareWithDesign(const Document& document, const Design& design,
                                   const DeviationTolerances& tolerances, const CutLog* cuts);

// The colours of the pieces: a gouge red, an excess blue, either within tolerance grey.
inline constexpr kernel::Rgb kGougeColor{220, 30, 30};
inline constexpr kernel::Rgb kExcessColor{40, 90, 230};
inline constexpr kernel::Rgb kWithinColor{150, 150, 150};

// Adds each piece to the drawing as a visible solid: gouges in group "GOUGE" in red, excesses in
// group "EXCESS" in blue, pieces within tolerance in grey (the colours above). Returns the label of each by handle
// ("gouge 1", "excess 2"), for exportStep.
SolidLabels addDeviationSolids(Document& document, const DesignComparison& comparison);

// A picture (kernel/render.h's view) of PART in its colours, where the design keeps it, with the
// pieces in theirs (the colours above) and a legend (kernel/legend.h); no other solid. Raises "Key
// not found" when there is no group PART, "Invalid input" for a size outside 1..16384.
kernel::Picture deviationPicture(const Document& document, const Design& design, const DesignComparison& comparison,
                                 int width, int height);
// The same picture as a PNG file at `path`, written in place.
void renderDeviationPng(const Document& document, const Design& design, const DesignComparison& comparison,
                        const std::filesystem::path& path, int width, int height);

}  // namespace host
}  // namespace embedded_cad
