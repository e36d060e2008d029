/*
 * Reads and places the design model, compares its box with the stock's, and words the finished
 * comparison for the terminal and the report. loadDesign() fills a DesignCheck whose box the two
 * stock checks use, so they need no further look at the model. The comparison itself is made
 * elsewhere and handed to designSummary() and designJson(), which both take their verdict from its
 * gouged().
 */
#include "cli/design_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "automation/error.h"
#include "cli/messages.h"

namespace cli {

namespace host = embedded_cad::host;

namespace {

// Anything smaller than 5e-7 in size prints as 0, which avoids "-0" and rounding noise such as
// 1e-17. Other values get six significant digits: 12.3456789 becomes 12.3457.
std::string millimetres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", std::abs(value) < 5e-7 ? 0.0 : value);
  return text;
}

double boxVolume(const host::Box& box) { return (box[3] - box[0]) * (box[4] - box[1]) * (box[5] - box[2]); }

Json boxJson(const host::Box& box) {
  Json items = Json::array();
  for (double value : box) items.push(value);
  return items;
}

// The "lines" key is written for gouges and left out for excesses; a gouge with no known line
// still gets an empty array.
Json piecesJson(const std::vector<host::DeviationPiece>& pieces, bool withLines) {
  Json list = Json::array();
  for (const host::DeviationPiece& piece : pieces) {
    Json entry = Json::object()
                     .set("volume", piece.volume)
                     .set("box", boxJson(piece.box))
                     .set("depth", piece.depth)
                     .set("depth_bound", piece.depthBound)
                     .set("within_tolerance", piece.withinTolerance);
    if (withLines) {
      Json lines = Json::array();
      for (int line : piece.lines) lines.push(line);
      entry.set("lines", std::move(lines));
    }
    list.push(std::move(entry));
  }
  return list;
}

}  // namespace

std::string boxText(const host::Box& box) {
  return "[" + millimetres(box[0]) + ", " + millimetres(box[1]) + ", " + millimetres(box[2]) + "] to [" +
         millimetres(box[3]) + ", " + millimetres(box[4]) + ", " + millimetres(box[5]) + "]";
}

std::optional<DesignCheck> loadDesign(const Options& options) {
  if (!options.design) return std::nullopt;
  DesignCheck check;
  check.file = *options.design;
  check.tolerances = {options.gougeTolerance, options.excessTolerance};
  try {
    check.design = host::Design::read(std::filesystem::absolute(check.file));
    if (options.designAt) check.design = check.design.moved(*options.designAt);
    // Taken after the move, so the box matches the place where the design is compared.
    check.box = check.design.box();
  } catch (const automation::Error& error) {
    // Reading, moving and measuring all end up here on an automation::Error, so callers have one
    // type to catch and a message that names the file.
    throw DesignError("the design " + printable(check.file.string()) + ": " + error.description());
  }
  return check;
}

// True also when no design was asked for, with `design` then empty; callers must test it. On
// failure `design` keeps its former value, because the assignment is not reached.
bool loadDesignSaying(const Options& options, std::optional<DesignCheck>& design) {
  try {
    design = loadDesign(options);
    return true;
  } catch (const DesignError& error) {
    say(std::string("zelmo: ") + error.what());
    return false;
  }
}

// Boxes are apart as soon as one axis separates them. Touching counts as apart: a design from 0 to
// 10 and a stock from 10 to 20 share no volume.
std::optional<std::string> designApartFromStock(const DesignCheck& check, const host::Box& stock) {
  for (int k = 0; k < 3; ++k)
    if (check.box[k] >= stock[k + 3] || stock[k] >= check.box[k + 3])
      return "the design " + printable(check.file.string()) + " (" + boxText(check.box) +
             ") does not overlap the stock (" + boxText(stock) + ")";
  return std::nullopt;
}

std::optional<std::string> designFarLarger(const DesignCheck& check, const host::Box& stock) {
  // With a stock of 1000 mm3, a design box of 2000 is still accepted and 2001 is not.
  bool far = boxVolume(check.box) > 2 * boxVolume(stock);
  for (int k = 0; k < 3; ++k) {
    const double size = stock[k + 3] - stock[k];
    // Catches a long thin design that the volume test misses: for a stock from 0 to 100, reaching
    // to 201 goes 101 past it, more than its size of 100.
    far = far || stock[k] - check.box[k] > size || check.box[k + 3] - stock[k + 3] > size;
  }
  if (!far) return std::nullopt;
  return "the design " + printable(check.file.string()) + " (" + boxText(check.box) +
         ") is far larger than the stock (" + boxText(stock) + "): what lies outside the stock counts as gouge";
}

std::string designSummary(const host::DesignComparison& comparison) {
  const auto beyond = [](const std::vector<host::DeviationPiece>& pieces) {
    return std::count_if(pieces.begin(), pieces.end(), [](const host::DeviationPiece& p) { return !p.withinTolerance; });
  };
  std::vector<int> lines;
  // Lines are gathered only from gouges beyond tolerance, so the list names the cuts that need
  // attention.
  for (const host::DeviationPiece& gouge : comparison.gouges)
    if (!gouge.withinTolerance) lines.insert(lines.end(), gouge.lines.begin(), gouge.lines.end());
  // One line can reach into several gouges, and unique() removes only neighbours that are equal,
  // hence the sort first: 12, 7 and 7 become 7, 12.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::string text = "design: gouge " + millimetres(comparison.gougeVolume) + " mm3 (" +
                     std::to_string(beyond(comparison.gouges)) + " beyond tolerance), excess " +
                     millimetres(comparison.excessVolume) + " mm3 (" + std::to_string(beyond(comparison.excesses)) +
                     " beyond tolerance)";
  if (!lines.empty()) {
    text += "; gouged by line";
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ", " : " ") + std::to_string(lines[i]);
  }
  return text + (comparison.gouged() ? ": gouge" : ": ok");
}

// The volumes are stored unrounded here, while designSummary() shortens them for reading.
Json designJson(const DesignCheck& check, const host::DesignComparison& comparison, double seconds) {
  return Json::object()
      .set("file", check.file.string())
      .set("gouge_tolerance", check.tolerances.gouge)
      .set("excess_tolerance", check.tolerances.excess)
      .set("gouge_volume", comparison.gougeVolume)
      .set("excess_volume", comparison.excessVolume)
      .set("gouges", piecesJson(comparison.gouges, true))
      .set("excesses", piecesJson(comparison.excesses, false))
      .set("verdict", comparison.gouged() ? "gouge" : "ok")
      .set("seconds", seconds);
}

}  // namespace cli
