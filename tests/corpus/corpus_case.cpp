// One case of the corpus: a program cut by the built zelmo with one tool shape, beside the height
// map of the interpreter's moves for the same tool and stock. Prints one JSON object, a line of
// the corpus table, and exits 0 when the case passes, 1 when it fails, 3 when the program is
// outside what is checked with this tool (the interpreter rejects it, it makes no feed, it turns
// the A axis, which the height map knows nothing of, or it is a turning program and the tool a
// milling tool, or the other way round), 2 for a wrong command line.
//
//     zelmo_corpus_case ZELMO PROGRAM WORK_DIR DIAMETER CORNER [SECONDS]
//
// CORNER is the corner radius of a milling tool, or `insert` for a round turning insert whose
// nose diameter is DIAMETER. A turning program (one that selects G18) is checked against the area
// the insert sweeps, revolved, on a bar round the feeds: from the lowest to the highest feed's Z,
// as thick as the feed farthest from the axis.
//
// The stock is the box round the feeds' swept tool, 1 mm wider each side, from the highest feed
// down to 1 mm below the lowest tip (its top 1 mm above the feeds when they all lie at one height),
// unless the program names its own in a comment
// `(corpus stock x0,y0,z0,x1,y1,z1)`. It passes with zelmo's exit 0, no failed call, every solid of
// the part valid (BRepCheck_Analyzer) and its removed volume within 1 % of the height map's for a
// flat tool, 2 % for a corner radius.

#include <cctype>
#include <BRepCheck_Analyzer.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "cli/json.h"
#include "gcode/child_process.h"
#include "gcode/interpreter.h"
#include "gcode/tool_table.h"
#include "gcode_test_util.h"
#include "height_map.h"

namespace {

using gcode::Vec3;
using Box = std::array<double, 6>;

constexpr int kPass = 0, kFail = 1, kUsage = 2, kUnchecked = 3;
// Every tool number the interpreter takes, all of the one shape, so any program's tool changes
// find their tool.
constexpr int kToolCount = 1000;
// The height map's cells: this fine, or coarser so that the grid keeps to kMostCells.
constexpr double kFinestCell = 0.05;
constexpr double kMostCells = 6e6;
// The revolved profile's cells, as fine as the turned pawn's check.
constexpr double kTurningCell = 0.01;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<Box> namedStock(const std::filesystem::path& program) {
  static const std::regex named(
      R"(\(corpus stock ([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\))");
  std::smatch m;
  const std::string text = gcode_test::readFile(program);
  if (!std::regex_search(text, m, named)) return std::nullopt;
  Box box;
  for (int k = 0; k < 6; ++k) box[k] = std::stod(m[k + 1].str());
  return box;
}

Box feedBox(const std::vector<std::pair<Vec3, Vec3>>& pieces, double radius) {
  Box box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (const auto& [a, b] : pieces)
    for (const Vec3& p : {a, b}) {
      box = {std::min(box[0], p.x), std::min(box[1], p.y), std::min(box[2], p.z),
             std::max(box[3], p.x), std::max(box[4], p.y), std::max(box[5], p.z)};
    }
  const double side = radius + 1;
  // Feeds all at one height would cut nothing out of a stock whose top they lie on.
  const double top = box[5] - box[2] < 1e-6 ? box[2] + 1 : box[5];
  return {box[0] - side, box[1] - side, box[2] - 1, box[3] + side, box[4] + side, top};
}

// Whether every solid of the STEP file is valid; nullopt when it cannot be read or holds none.
std::optional<bool> solidsValid(const std::filesystem::path& step, int& solids) {
  solids = 0;
  if (!std::filesystem::exists(step)) return std::nullopt;
  STEPControl_Reader reader;
  if (reader.ReadFile(step.c_str()) != IFSelect_RetDone) return std::nullopt;
  reader.TransferRoots();
  bool valid = true;
  for (TopExp_Explorer e(reader.OneShape(), TopAbs_SOLID); e.More(); e.Next()) {
    ++solids;
    valid = valid && BRepCheck_Analyzer(e.Current()).IsValid();
  }
  if (solids == 0) return std::nullopt;
  return valid;
}

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

int finish(cli::Json row, const std::string& verdict, const std::string& reason, int code) {
  row.set("verdict", verdict).set("reason", reason);
  std::cout << row.dump(false) << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::cerr << "usage: zelmo_corpus_case ZELMO PROGRAM WORK_DIR DIAMETER CORNER [SECONDS]\n";
    return kUsage;
  }
  const std::filesystem::path zelmo = argv[1], program = argv[2], work = argv[3];
  // CORNER `insert` is a round insert of nose diameter DIAMETER; an ISO designation (DNMG150608)
  // that insert as a right hand turning tool (Q2).
  const std::string kind = argv[5];
  const bool designated = !kind.empty() && std::isalpha(static_cast<unsigned char>(kind[0])) && kind != "insert";
  const bool insert = kind == "insert" || designated;
  const double diameter = std::stod(argv[4]), corner = insert ? 0 : std::stod(argv[5]);
  const double timeLimit = argc == 7 ? std::stod(argv[6]) : 300;
  const gcode_test::ToolShape tool{diameter / 2, corner};

  cli::Json row = cli::Json::object();
  row.set("program", program.filename().string()).set("diameter", diameter);
  if (!insert) row.set("corner", corner);

  std::string table;
  for (int t = 1; t <= kToolCount; ++t)
    table += "T" + std::to_string(t) + " P" + std::to_string(t) + " D" + numberText(diameter) +
             (designated ? " Q2 ;insert=" + kind
              : insert  ? std::string(" ;round insert")
                        : " ;corner=" + numberText(corner)) +
             "\n";
  std::filesystem::create_directories(work);
  const std::filesystem::path tableFile = work / "tools.tbl";
  std::ofstream(tableFile, std::ios::binary) << table;

  // The height map first, timed on its own: interpreting the program and cutting the grid.
  const auto mapStart = std::chrono::steady_clock::now();
  std::vector<gcode::Move> moves;
  gcode::MachineState end;
  try {
    moves = gcode_test::interpretedMoves(program, gcode::parseToolTable(table, "tools.tbl"), &end);
  } catch (const std::exception& error) {
    return finish(row, "unchecked", std::string("the interpreter stops: ") + error.what(),
                  kUnchecked);
  }
  const auto pieces = gcode_test::feedPieces(moves);
  if (pieces.empty()) return finish(row, "unchecked", "no feed move", kUnchecked);
  if (end.selectedXZ != insert)
    return finish(row, "unchecked",
                  end.selectedXZ ? "a turning program: give it an insert" : "a milling program",
                  kUnchecked);
  for (const gcode::Move& move : moves)
    if (move.aFrom != move.aTo) return finish(row, "unchecked", "the A axis turns", kUnchecked);
  std::vector<double> stock;
  double mapVolume = 0;
  if (insert) {
    // Machine Z runs along the bar, machine X is the radius.
    double x0 = 1e300, x1 = -1e300, radius = 0;
    for (const auto& [a, b] : pieces)
      for (const Vec3& p : {a, b})
        x0 = std::min(x0, p.z), x1 = std::max(x1, p.z), radius = std::max(radius, std::abs(p.x));
    stock = {x0, x1, radius};
    row.set("cell", kTurningCell);
    mapVolume =
        designated
            ? gcode_test::revolvedRemoved(
                  pieces,
                  gcode_test::insertCorners(*gcode::parseToolTable(table, "t").tools.front().insert),
                  x0, x1, radius, kTurningCell)
            : gcode_test::revolvedRemoved(pieces, diameter / 2, x0, x1, radius, kTurningCell);
  } else {
    const Box box = namedStock(program).value_or(feedBox(pieces, tool.radius));
    const double cell =
        std::max(kFinestCell, std::sqrt((box[3] - box[0]) * (box[4] - box[1]) / kMostCells));
    stock.assign(box.begin(), box.end());
    row.set("cell", cell);
    mapVolume = gcode_test::toolHeightMapRemoved(pieces, tool, box, cell);
  }
  row.set("height_map", mapVolume)
      .set("height_map_seconds", secondsSince(mapStart))
      .set("pieces", static_cast<double>(pieces.size()));

  std::string stockText;
  for (double v : stock) stockText += (stockText.empty() ? "" : ",") + numberText(v);
  gcode::ChildCommand command;
  command.executable = std::filesystem::absolute(zelmo);
  command.arguments = {"gcode",    std::filesystem::absolute(program).string(),
                       "--tools",  tableFile.filename().string(),
                       "--stock",  insert ? "cylinder" : "box",
                       stockText,  "--report",
                       "r.json",   "--step-part",
                       "part.step", "--quiet",
                       "--machine", insert ? "lathe" : "mill"};
  command.workingDirectory = work;
  command.timeLimit = std::chrono::milliseconds(static_cast<long long>(timeLimit * 1000));
  std::filesystem::remove(work / "r.json");
  std::filesystem::remove(work / "part.step");
  const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
  row.set("seconds", result.seconds);
  if (result.end == gcode::ChildResult::End::TimedOut)
    return finish(row, "fail", "timed out after " + numberText(timeLimit) + " s", kFail);
  if (result.end != gcode::ChildResult::End::Exited)
    return finish(row, "fail", "zelmo ended by signal " + std::to_string(result.signal), kFail);
  row.set("exit", result.exitCode);
  // The last line of standard error that is not the warnings' summary: the reason it stopped.
  const std::string lastError = [&] {
    std::istringstream lines(result.standardError);
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty() && line.find(": warnings: ") == std::string::npos) last = line;
    return last;
  }();
  if (!std::filesystem::exists(work / "r.json"))
    return finish(row, "fail", "exit " + std::to_string(result.exitCode) + ": " + lastError, kFail);
  const cli::Json report = cli::parseJson(gcode_test::readFile(work / "r.json"));
  const cli::Json& summary = *report.find("summary");
  const double removed = summary.find("removed_volume")->asNumber();
  const double failedCalls = summary.find("failed")->asNumber();
  const cli::Json* warnings = report.find("warnings");
  const double relative = mapVolume > 0 ? (removed - mapVolume) / mapVolume : 0;
  row.set("removed", removed)
      .set("relative", relative)
      .set("failed_calls", failedCalls)
      .set("warnings", warnings ? static_cast<double>(warnings->items().size()) : 0.0);
  int solids = 0;
  const std::optional<bool> valid = solidsValid(work / "part.step", solids);
  row.set("valid", valid ? cli::Json(*valid) : cli::Json()).set("solids", solids);

  if (result.exitCode != 0)
    return finish(row, "fail", "exit " + std::to_string(result.exitCode) + ": " + lastError, kFail);
  if (failedCalls > 0) return finish(row, "fail", "failed calls", kFail);
  if (!valid) return finish(row, "fail", "no part solids to check", kFail);
  if (!*valid) return finish(row, "fail", "an invalid solid", kFail);
  if (mapVolume <= 0) return finish(row, "fail", "the height map removes nothing", kFail);
  const double tolerance = corner > 0 ? 0.02 : 0.01;  // an insert: 1 %
  if (std::abs(relative) > tolerance)
    return finish(row, "fail", "volume off by more than " + numberText(tolerance * 100) + " %",
                  kFail);
  return finish(row, "pass", "", kPass);
}
