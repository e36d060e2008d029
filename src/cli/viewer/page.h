#pragma once

// The viewer page: one self-contained HTML file that replays a run in the browser (three.js, its
// controls, the page's own script and the run's data all inline; nothing is fetched). The page
// template is built from viewer/ in the source tree and compiled in; writePage fills in the data.
//
// The data block is JSON, read by viewer/src/viewer.js:
//   { "format": "zelmo-viewer", "version": 2, "title": ..., "units": "mm",
//     "source": {"name": "pocket.zelmo", "lines": {"12": "MoveTool 30.0, 20.0, -5.0", ...}},
//     "stock_volume": V,
//     "steps":  [{"line": 12, "op": "MoveTool", "ok": true, "ms": 0.21, "removed": 0,
//                 "tool": 0, "at": [x, y, z], "turn": [qx, qy, qz, qw]?, "error": "..."?,
//                 "t": 12.5?}, ...],
//     "frames": [{"step": 5, "solids": [0, 3]}, ...],
//     "solids": [MESH, ...], "tools": [MESH, ...], "faces": [FACE, ...],
//     "warnings": [{"line": 12, "kind": "rapid_into_stock", "message": "...", "step": 40?}],
//     "messages": ["message box text", ...],
//     "section": {"axis": "z", "at": 0, "removed_side": 1, "color": [r, g, b]} | null,
//     "view": {"iso_from": [1, -1, 1]},
//     "design": {"verdict": "ok" | "gouge", "pieces": [{"kind": "gouge" | "excess", "number": 1,
//                "volume": V, "depth": D, "within_tolerance": false, "lines": [12, ...], "mesh": MESH}]}
//               | null,
//     "blob": "BASE64" }
// A step is one call; `removed` is the volume the calls so far took from the workpiece, `tool` an
// index into "tools" (-1: no tool) placed at `at` (turned by `turn` when it is turned), `t` (a
// machining program's calls) the machine's time in seconds when the move the call serves is done.
// A frame is the workpiece from step `step` on, until the next frame: indexes into "solids", each mesh stored
// once however many frames show it. "section", when not null, cuts the solids of the frames (not
// the tools) by the plane where the coordinate along `axis` is `at`, the half on `removed_side` (+1
// above it, −1 below) taken away and the cut drawn in `color`, as the PNG picture shows it. "view"
// says where the isometric view looks from, the PNG picture's corner. A MESH is
//   {"handle": "20", "color": [r, g, b], "box": [x0, y0, z0, x1, y1, z1], "faces": [index, ...]}
// its faces indexes into "faces", where each distinct face is once however many meshes hold it
// (a cut changes a few faces of the workpiece). A FACE is
//   {"box": [x0, y0, z0, x1, y1, z1], "nodes": N, "triangles": T, "edges": L, "edge_points": P,
//    "offset": BYTE}
// and its binary data, little-endian at `offset` in the decoded blob, each part starting on a
// multiple of 4 bytes: N × 3 uint16 node positions quantised to `box` (0 = box min, 65535 = box
// max); T × 3 node indexes; then L uint32 point counts of its edge polylines followed by their P
// points as node indexes. Node indexes are uint16 when N ≤ 65536, else uint32. Text from the
// script can hold anything: the JSON escapes
// <, >, & and U+2028/2029, so it can neither close its script element nor break the page.

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/warning.h"
#include "embedded_cad/section_view.h"
#include "embedded_cad/snapshot.h"

namespace cli::viewer {

using embedded_cad::host::Placement;
using embedded_cad::host::SolidMesh;

// One call of the run.
struct Step {
  int line = 0;    // script or program line
  std::string op;  // the component member called
  bool ok = true;
  double ms = 0;       // wall time of the call
  std::string error;   // "description (0x800A0009)" when !ok
  double removed = 0;  // volume removed from the workpiece by the calls up to this one
  int tool = -1;       // index into ViewerRun::tools; -1 when there is no tool
  Placement toolAt;    // where the tool is after the call
  std::optional<double> cycleTime{};  // CallRecord::cycleTime
};

// The workpiece as shown from step `step` on.
struct Frame {
  int step = 0;
  std::vector<int> solids;  // indexes into ViewerRun::solids
};

// The comparison with the design (--design): its pieces, shown over the finished part.
struct DeviationPiece {
  std::string kind;  // "gouge" or "excess"
  int number = 0;    // from 1 in each kind, as the report lists them
  double volume = 0;
  double depth = 0;
  bool withinTolerance = false;
  std::vector<int> lines;  // gouges: the lines whose cuts reach into it
  std::string handle;      // its solid in the drawing, to mesh
  std::shared_ptr<const SolidMesh> mesh;
};
struct DeviationView {
  std::string verdict;  // "ok" or "gouge"
  std::vector<DeviationPiece> pieces;
};

struct ViewerRun {
  std::string title;                 // the page title, e.g. the script's file name
  std::string sourceName;            // the script or program shown in the step line
  std::map<int, std::string> lines;  // source text by line number (the lines steps refer to)
  double stockVolume = 0;            // what the directives put into the workpiece
  std::vector<Step> steps;
  std::vector<Frame> frames;                             // ascending by step
  std::vector<std::shared_ptr<const SolidMesh>> solids;  // each distinct mesh once
  std::vector<std::shared_ptr<const SolidMesh>> tools;
  std::vector<Warning> warnings;
  std::vector<std::string> messages;  // message boxes shown during the run
  std::optional<embedded_cad::host::SectionPlane> section;  // what cuts the workpiece in the view
  std::optional<DeviationView> design;
};

// The page's data block: the JSON above, escaped for a script element.
std::string pageData(const ViewerRun& run);

// The whole page: the template with the data block filled in.
std::string pageHtml(const ViewerRun& run);

// Writes pageHtml(run) at `path`, in place (the caller writes to a temporary file and renames it).
// Raises std::runtime_error when the file cannot be written.
void writePage(const std::filesystem::path& path, const ViewerRun& run);

// The compiled-in template (built from viewer/src by viewer/build.mjs), holding kDataMarker once.
std::string_view pageTemplate();
inline constexpr std::string_view kDataMarker = "/*ZELMO_VIEWER_DATA*/";

}  // namespace cli::viewer
