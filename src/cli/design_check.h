#pragma once

// --design: the design model a run's part is compared with, read and placed before the run, and
// the report's "design" section made of the comparison afterwards.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/json.h"
#include "cli/options.h"
#include "embedded_cad/design_comparison.h"

namespace cli {

struct DesignCheck {
  std::filesystem::path file;
  embedded_cad::host::Design design;  // moved by --design-at
  embedded_cad::host::Box box{};
  embedded_cad::host::DeviationTolerances tolerances;
};

// A design that cannot be used; what() says why, naming the file.
class DesignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The design options name, read (every solid checked, in a helper process within a time limit)
// and moved; none without --design. Raises DesignError.
std::optional<DesignCheck> loadDesign(const Options& options);

// loadDesign with its failure said on standard error ("zelmo: the design ..."); false then, for
// the command to exit kExitUsage before the run.
bool loadDesignSaying(const Options& options, std::optional<DesignCheck>& design);

// "[x0, y0, z0] to [x1, y1, z1]", in mm.
std::string boxText(const embedded_cad::host::Box& box);

// Why the design cannot be compared with a stock of box `stock` (they do not overlap, both boxes
// named); none when they do.
std::optional<std::string> designApartFromStock(const DesignCheck& check, const embedded_cad::host::Box& stock);

// A warning when the design's box is far larger than the stock's (more than twice its volume, or
// reaching past it by more than the stock's own size along an axis): most of the design is then
// excess-free gouge. None otherwise.
std::optional<std::string> designFarLarger(const DesignCheck& check, const embedded_cad::host::Box& stock);

// One line for the terminal: the volumes, the pieces beyond tolerance and the lines of the gouges.
std::string designSummary(const embedded_cad::host::DesignComparison& comparison);

// The report's "design" section: the file, the tolerances, the volumes, the pieces and the verdict
// ("ok", or "gouge" for a gouge beyond its tolerance), and the seconds the comparison took.
Json designJson(const DesignCheck& check, const embedded_cad::host::DesignComparison& comparison, double seconds);

}  // namespace cli
