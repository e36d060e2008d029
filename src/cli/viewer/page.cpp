/*
 * Turns a recorded run into one HTML page: pageData builds the JSON, pageHtml puts it in place of
 * the template's marker and writePage puts the result on disk. Meshes go through meshJson into one
 * shared FaceTable, which writes the numbers of each new face into one shared Blob and its
 * description into a JSON list. Solids, tools and design pieces therefore all have to pass through
 * before the list is taken and the blob encoded.
 */
#include "cli/viewer/page.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "cli/json.h"
#include "embedded_cad/kernel/render.h"

namespace cli::viewer {

namespace {

// Binary little-endian data for the blob. The page reads it through typed arrays, which need each
// part aligned to its element size: every part starts on a multiple of 4.
class Blob {
 public:
  std::size_t size() const { return bytes_.size(); }
  void align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void u16(std::uint16_t v) {
    bytes_.push_back(static_cast<char>(v & 0xFF));
    bytes_.push_back(static_cast<char>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  // Three bytes make 24 bits, read off from the top as four digits of 6 bits; a rest of one or two
  // bytes is filled up with zero bits and the text padded with '='. The single byte 0x01 gives v =
  // 0x010000, so digits 0 and 16, and the text is "AQ==".
  std::string base64() const {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes_.size() + 2) / 3 * 4);
    const auto byte = [&](std::size_t i) {
      // By way of unsigned char, or bytes from 0x80 up would be sign-extended where char is signed
      // and spoil the other bits.
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[i]));
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes_.size(); i += 3) {
      const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
      for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(v >> shift) & 63]);
    }
    if (const std::size_t rest = bytes_.size() - i; rest > 0) {
      const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
      out.push_back(kDigits[(v >> 18) & 63]);
      out.push_back(kDigits[(v >> 12) & 63]);
      out.push_back(rest == 2 ? kDigits[(v >> 6) & 63] : '=');
      out.push_back('=');
    }
    return out;
  }

 private:
  std::string bytes_;
};

// The box around points, and a 16-bit grid over it: 65536 steps along each side.
class Grid {
 public:
  Grid() {
    // Inside out at first, so that the first point sets both ends; box() knows an empty grid by
    // min_ above max_.
    min_.fill(std::numeric_limits<float>::infinity());
    max_.fill(-std::numeric_limits<float>::infinity());
  }
  void add(const SolidMesh::Point& p) {
    for (int a = 0; a < 3; ++a)
      min_[a] = std::min(min_[a], p[a]), max_[a] = std::max(max_[a], p[a]);
  }
  // Scales each coordinate to 0..65535 between the box's ends, so every point must have been added
  // before the first is put. With a side from 0 to 10, 2.5 gives t = 0.25 and 16383.75, stored as
  // 16384. A side of no length, as a flat face can have, gives 0 instead of a division by zero.
  void put(Blob& blob, const SolidMesh::Point& p) const {
    for (int a = 0; a < 3; ++a) {
      const double span = static_cast<double>(max_[a]) - min_[a];
      const double t = span > 0 ? (p[a] - min_[a]) / span : 0.0;
      blob.u16(static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 65535.0)));
    }
  }
  Json box() const {
    // Zeros for a box without points, as JSON has no infinity.
    const bool empty = min_[0] > max_[0];
    Json box = Json::array();
    for (float v : min_) box.push(empty ? 0.0 : static_cast<double>(v));
    for (float v : max_) box.push(empty ? 0.0 : static_cast<double>(v));
    return box;
  }

 private:
  std::array<float, 3> min_, max_;
};

// The faces of every mesh, each distinct face once: a cut changes a few faces of the workpiece,
// and the snapshots after it share the others.
class FaceTable {
 public:
  explicit FaceTable(Blob& blob) : blob_(blob) {}

  // The hash only narrows the search: faces that share one are compared in full, so a clash cannot
  // merge two different faces. The index is the place in both stored_ and json_, which grow
  // together. Only the face's address is kept.
  int indexOf(const SolidMesh::Face& face) {
    const std::size_t hash = embedded_cad::host::faceHash(face);
    for (auto [it, end] = byHash_.equal_range(hash); it != end; ++it)
      if (*stored_[it->second] == face) return it->second;
    const int index = static_cast<int>(stored_.size());
    stored_.push_back(&face);
    byHash_.emplace(hash, index);
    json_.push(write(face));
    return index;
  }
  Json json() && { return std::move(json_); }

 private:
  // {"box", "nodes", "triangles", "edges", "edge_points", "offset"} and at `offset` in the blob:
  // nodes x 3 uint16 positions on the box's grid; triangles x 3 indexes; the point count of each
  // edge (uint32); the edges' points as indexes. Indexes are uint16, or uint32 past 65536 nodes.
  Json write(const SolidMesh::Face& face) {
    Grid grid;
    for (const auto& node : face.nodes) grid.add(node);
    std::size_t edgePoints = 0;
    for (const auto& edge : face.edges) edgePoints += edge.size();
    // 65536 nodes have indexes 0 to 65535, which still fit 16 bits; one more node needs 32.
    const bool wide = face.nodes.size() > 65536;
    const auto index = [&](std::uint32_t i) {
      wide ? blob_.u32(i) : blob_.u16(static_cast<std::uint16_t>(i));
    };

    blob_.align();
    // Taken after aligning, so it points at the first node and not at padding.
    const std::size_t offset = blob_.size();
    for (const auto& node : face.nodes) grid.put(blob_, node);
    // A node takes 6 bytes: three make 18, and 2 of padding follow, so that 32-bit indexes would
    // start aligned.
    blob_.align();
    for (const auto& triangle : face.triangles)
      for (std::uint32_t corner : triangle) index(corner);
    blob_.align();
    // Whole 32-bit counts leave the blob aligned, so the points after them need no padding.
    for (const auto& edge : face.edges) blob_.u32(static_cast<std::uint32_t>(edge.size()));
    for (const auto& edge : face.edges)
      for (std::uint32_t point : edge) index(point);
    return Json::object()
        .set("box", grid.box())
        .set("nodes", static_cast<double>(face.nodes.size()))
        .set("triangles", static_cast<double>(face.triangles.size()))
        .set("edges", static_cast<double>(face.edges.size()))
        .set("edge_points", static_cast<double>(edgePoints))
        .set("offset", static_cast<double>(offset));
  }

  Blob& blob_;
  std::vector<const SolidMesh::Face*> stored_;  // the meshes outlive the table
  std::unordered_multimap<std::size_t, int> byHash_;
  Json json_ = Json::array();
};

// {"handle", "color": [r, g, b], "box": [x0, y0, z0, x1, y1, z1], "faces": [index, ...]}
Json meshJson(const SolidMesh& mesh, FaceTable& faces) {
  // The box of the whole mesh; the positions in the blob are on each face's own grid instead.
  Grid bounds;
  Json indexes = Json::array();
  for (const auto& face : mesh.faces) {
    for (const auto& node : face.nodes) bounds.add(node);
    indexes.push(faces.indexOf(face));
  }
  Json color = Json::array();
  for (std::uint8_t channel : mesh.color) color.push(static_cast<int>(channel));
  return Json::object()
      .set("handle", mesh.handle)
      .set("color", color)
      .set("box", bounds.box())
      .set("faces", indexes);
}

// Shorter numbers where more digits only show noise: times to the microsecond, volumes and
// positions to a millionth of a unit.
double rounded(double value, double unit) { return std::round(value / unit) * unit; }

// Keys with nothing to tell are left out: "t" without a machine time, "at" and "turn" without a
// tool, "error" for a call that went well. The tool index is written even when it is -1.
Json stepJson(const Step& step) {
  Json json = Json::object();
  json.set("line", step.line)
      .set("op", step.op)
      .set("ok", step.ok)
      .set("ms", rounded(step.ms, 1e-3));
  json.set("removed", rounded(step.removed, 1e-6)).set("tool", step.tool);
  if (step.cycleTime) json.set("t", rounded(*step.cycleTime, 1e-3));
  if (step.tool >= 0) {
    Json at = Json::array();
    for (double v : step.toolAt.translation) at.push(rounded(v, 1e-6));
    json.set("at", std::move(at));
    // Compared exactly with the default placement: only an untouched rotation is left out, and the
    // others are written unrounded.
    if (step.toolAt.rotation != Placement{}.rotation) {
      Json turn = Json::array();
      for (double v : step.toolAt.rotation) turn.push(v);
      json.set("turn", std::move(turn));
    }
  }
  if (!step.ok) json.set("error", step.error);
  return json;
}

// JSON text made safe inside <script>: "<", ">" and "&" only ever occur inside JSON strings, where
// \u escapes mean the same, so "</script>" and "<!--" cannot appear; U+2028 and U+2029 are escaped
// too, as older script parsers take them for line ends.
std::string scriptSafe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
             (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // E2 80 A8 and E2 80 A9 are the UTF-8 bytes of the two characters; the length test above
      // keeps a sequence cut off at the end from being read past.
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Expects every mesh pointer to be set, including those of the design's pieces, which
// ViewerRecorder::setDesign fills in. The face table points into the meshes, so they must stay
// alive and unchanged until it returns.
std::string pageData(const ViewerRun& run) {
  Blob blob;
  FaceTable faces(blob);
  Json solids = Json::array();
  for (const auto& mesh : run.solids) solids.push(meshJson(*mesh, faces));
  Json tools = Json::array();
  for (const auto& mesh : run.tools) tools.push(meshJson(*mesh, faces));

  Json lines = Json::object();
  for (const auto& [number, text] : run.lines) lines.set(std::to_string(number), text);
  Json steps = Json::array();
  for (const Step& step : run.steps) steps.push(stepJson(step));
  Json frames = Json::array();
  for (const Frame& frame : run.frames) {
    Json shown = Json::array();
    for (int index : frame.solids) shown.push(index);
    frames.push(Json::object().set("step", frame.step).set("solids", std::move(shown)));
  }
  Json warnings = Json::array();
  for (const Warning& w : run.warnings) {
    Json warning = Json::object().set("line", w.line).set("kind", w.kind).set("message", w.message);
    if (w.step >= 0) warning.set("step", w.step);
    warnings.push(std::move(warning));
  }
  Json messages = Json::array();
  for (const std::string& text : run.messages) messages.push(text);

  Json section;  // null without one
  if (run.section) {
    const embedded_cad::kernel::Rgb color = embedded_cad::kernel::kSectionColor;
    // The axis is 0, 1 or 2 and picks its letter: 2 gives "z".
    section = Json::object()
                  .set("axis", std::string(1, "xyz"[run.section->axis]))
                  .set("at", run.section->offset)
                  .set("removed_side", run.section->removedSide)
                  .set("color", Json::array().push(color.r).push(color.g).push(color.b));
  }

  Json design;  // null without one
  if (run.design) {
    Json pieces = Json::array();
    for (const DeviationPiece& piece : run.design->pieces) {
      Json lines = Json::array();
      for (int line : piece.lines) lines.push(line);
      pieces.push(Json::object()
                      .set("kind", piece.kind)
                      .set("number", piece.number)
                      .set("volume", rounded(piece.volume, 1e-6))
                      .set("depth", rounded(piece.depth, 1e-6))
                      .set("within_tolerance", piece.withinTolerance)
                      .set("lines", lines)
                      .set("mesh", meshJson(*piece.mesh, faces)));
    }
    design = Json::object().set("verdict", run.design->verdict).set("pieces", pieces);
  }

  const Json data =
      Json::object()
          .set("format", "zelmo-viewer")
          .set("version", 2)
          .set("title", run.title)
          .set("units", "mm")
          .set("source", Json::object().set("name", run.sourceName).set("lines", std::move(lines)))
          .set("stock_volume", rounded(run.stockVolume, 1e-6))
          .set("steps", std::move(steps))
          .set("frames", std::move(frames))
          .set("solids", std::move(solids))
          .set("tools", std::move(tools))
          .set("faces", std::move(faces).json())
          .set("warnings", std::move(warnings))
          .set("messages", std::move(messages))
          .set("section", std::move(section))
          .set("design", std::move(design))
          .set("view", Json::object().set("iso_from", Json::array()
                                                          .push(embedded_cad::kernel::kIsometricFrom[0])
                                                          .push(embedded_cad::kernel::kIsometricFrom[1])
                                                          .push(embedded_cad::kernel::kIsometricFrom[2])))
          .set("blob", blob.base64());
  // Escaped over the finished text, so that names, messages and source lines are all covered in
  // one place.
  return scriptSafe(data.dump(/*indent=*/false));
}

std::string pageHtml(const ViewerRun& run) {
  const std::string_view page = pageTemplate();
  // Looked up in the template alone, before the data goes in: a script that holds the marker's
  // text cannot move the place.
  const std::size_t at = page.find(kDataMarker);
  if (at == std::string_view::npos)
    throw std::logic_error("the viewer template has no data marker");
  std::string html;
  const std::string data = pageData(run);
  html.reserve(page.size() + data.size());
  html.append(page.substr(0, at)).append(data).append(page.substr(at + kDataMarker.size()));
  return html;
}

// Builds the whole page before opening the file, so that a failure there does not truncate what
// `path` holds.
void writePage(const std::filesystem::path& path, const ViewerRun& run) {
  const std::string html = pageHtml(run);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(std::error_code(errno, std::generic_category()).message());
  out.write(html.data(), static_cast<std::streamsize>(html.size()));
  // Closing flushes what is still buffered, so a full disk may show only here; the state is tested
  // after it.
  out.close();
  if (!out) throw std::runtime_error("write failed");
}

}  // namespace cli::viewer
