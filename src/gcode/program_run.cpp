#include "gcode/program_run.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <ostream>
#include <set>
#include <sstream>

#include "automation/error.h"
#include "automation/object.h"
#include "gcode/move_planning.h"
#include "cli/json.h"
#include "cli/script.h"

namespace gcode {

using automation::Array;
using automation::Variant;

namespace {

constexpr double kNoLength = 1e-9;
// The stock `auto` reaches this far below the lowest tip, so that the deepest cut leaves a floor
// instead of a face that coincides with the stock's bottom.
constexpr double kAutoStockFloor = 1;

// --- extent
// ---------------------------------------------------------------------------------------

}  // namespace

void ExtentFinder::reach(const Vec3& tip, double radius) {
  low_ = {std::min(low_.x, tip.x - radius), std::min(low_.y, tip.y - radius),
          std::min(low_.z, tip.z)};
  high_ = {std::max(high_.x, tip.x + radius), std::max(high_.y, tip.y + radius),
           std::max(high_.z, tip.z)};
  maxTurnRadius_ = std::max(maxTurnRadius_, std::abs(tip.x));
}

bool ExtentFinder::take(const CanonLine& line) {
  const std::optional<MachineEvent> event = tracker_.apply(line);
  if (!event) return true;
  if (const auto* change = std::get_if<ToolChange>(&*event)) {
    if (const Tool* tool = tools_.find(change->tool)) radius_ = tool->diameter / 2;
    return true;
  }
  const auto* move = std::get_if<Move>(&*event);
  if (!move) return true;
  ++moves_;
  if (move->kind == MoveKind::Rapid) return true;
  anyFeed_ = true;
  reach(move->from, radius_);
  reach(move->to, radius_);
  if (move->kind == MoveKind::Arc && move->arc.startRadius > kNoLength) {
    for (const Vec3& p : arcChords(move->from, move->to, move->arc, tolerance_)) reach(p, radius_);
  }
  return true;
}

Stock ExtentFinder::autoStock(bool lathe) const {
  if (!anyFeed_)
    throw std::invalid_argument("the program makes no feed move, so there is no stock to work out");
  Stock stock;
  if (lathe) {
    // Machine Z runs along the spindle, the drawing's X; machine X is the radius.
    stock.kind = Stock::Kind::Cylinder;
    stock.x0 = low_.z;
    stock.x1 = high_.z;
    stock.radius = maxTurnRadius_;
    if (stock.x1 - stock.x0 < 1e-3 || stock.radius < 1e-3)
      throw std::invalid_argument(
          "the program's feeds span no cylinder: give --stock cylinder x0,x1,r");
    stock.box = {stock.x0, -stock.radius, -stock.radius, stock.x1, stock.radius, stock.radius};
    return stock;
  }
  stock.kind = Stock::Kind::Box;
  stock.box = {low_.x, low_.y, low_.z - kAutoStockFloor, high_.x, high_.y, high_.z};
  return stock;
}

namespace {

// --- script text
// -----------------------------------------------------------------------------------

std::string doubleText(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos)
    text += ".0";
  return text;
}

}  // namespace

std::string scriptValue(const Variant& value) {
  switch (value.type()) {
    case automation::VarType::Empty:
      return "Empty";
    case automation::VarType::Null:
      return "Null";
    case automation::VarType::Boolean:
      return value.toBoolean() ? "True" : "False";
    case automation::VarType::Integer:
    case automation::VarType::Long:
      return std::to_string(value.toLong());
    case automation::VarType::Double:
      return doubleText(value.toDouble());
    case automation::VarType::String:
      return cli::jsonQuote(value.toString());
    case automation::VarType::Object:
      return "Nothing";
    case automation::VarType::Array: {
      std::string text = "[";
      bool first = true;
      for (const Variant& item : value.array().elements()) {
        text += (first ? "" : ", ") + scriptValue(item);
        first = false;
      }
      return text + "]";
    }
  }
  return "Empty";
}

namespace {

// --- the target: calls become statements -------------------------------------------------------

long long handleNumber(const std::string& handle) {
  long long value = 0;
  std::from_chars(handle.data(), handle.data() + handle.size(), value, 16);
  return value;
}

}  // namespace

ProgramLines::ProgramLines(const std::filesystem::path& program) : in_(program, std::ios::binary) {
  std::string line;
  std::streamoff at = 0;
  while (std::getline(in_, line)) {
    starts_.push_back(at);
    at = in_.tellg();
  }
  in_.clear();
}

std::string ProgramLines::text(int line) {
  if (line < 1 || static_cast<std::size_t>(line) > starts_.size()) return {};
  in_.clear();
  in_.seekg(starts_[line - 1]);
  std::string text;
  std::getline(in_, text);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// The translator's calls become statements in a queue; the host's work in the drawing waits until
// the statements before it have run (the queue is empty), except the rapid check, which the
// translator asks for before the rapid's own statement.
class ProgramSource::Target : public CallTarget {
 public:
  Target(const Variant& document, const ProgramSettings& settings)
      : document_(document), settings_(settings), lines_(settings.program) {}

  std::deque<cli::Statement> pending;
  std::map<std::string, double> seconds;  // of the host's own work in the drawing, by what it did

  bool call(int line, const std::string& op, std::vector<Variant> args, Variant*) override {
    cli::Statement s;
    s.kind = cli::StatementKind::Call;
    s.at = {line, 1};
    s.op = op;
    s.source = op;
    for (std::size_t i = 0; i < args.size(); ++i)
      s.source += (i == 0 ? " " : ", ") + scriptValue(args[i]);
    for (Variant& arg : args) {
      cli::Value value;
      value.literal = std::move(arg);
      s.args.push_back(std::move(value));
    }
    push(std::move(s));
    return true;
  }

  void push(cli::Statement s) {
    if (settings_.script) {
      std::ostream& out = *settings_.script;
      if (s.at.line != scriptLine_) {
        scriptLine_ = s.at.line;
        if (s.at.line > 0)
          out << "# " << settings_.program.filename().string() << ":" << s.at.line << ": "
              << lines_.text(s.at.line) << "\n";
      }
      out << s.source << "\n";
    }
    pending.push_back(std::move(s));
  }

  void keepTool(const Variant&) override { captureTool_ = true; }
  void workPolylineRemade() override { captureWorkPolyline_ = true; }

  bool subtractEndCap(int line, const Vec3& pivot, bool turn, bool subtract) override {
    caps_.push_back({line, pivot, turn, subtract});
    if (subtract && settings_.script)
      *settings_.script << "# host: the end cap subtracted from PART through the CAD\n";
    return true;
  }

  bool cleanUp(int line) override {
    cleanUpLine_ = line;
    return true;
  }

  bool meetsStock(const std::vector<Vec3>& outline, const Vec3& centre, double radius,
                  double bottom, double height) override {
    bool hit = false;
    host(0, "checking a rapid against the stock", [&] {
      const Variant space = automation::get(document_, "ModelSpace");
      std::vector<Variant> made;
      Variant probe;
      if (outline.empty()) {
        probe = automation::call(
            space, "AddCylinder",
            {point({centre.x, centre.y, bottom + height / 2}), Variant(radius), Variant(height)});
      } else {
        std::vector<double> values;
        for (const Vec3& p : outline) values.insert(values.end(), {p.x, p.y, bottom});
        const Variant polyline =
            automation::call(space, "AddPolyline", {Variant(Array::ofDoubles(values))});
        made.push_back(polyline);
        automation::call(polyline, "SetBulge", {Variant(int16_t{1}), Variant(1.0)});
        automation::call(polyline, "SetBulge", {Variant(int16_t{3}), Variant(1.0)});
        const Variant regions =
            automation::call(space, "AddRegion", {Variant(Array(0, {polyline}))});
        const Variant region = regions[0];
        made.push_back(region);
        probe = automation::call(space, "AddExtrudedSolid",
                                 {region, Variant(height), Variant(int16_t{0})});
      }
      made.push_back(probe);
      for (const Variant& member : partMembers()) {
        const Variant common =
            automation::call(member, "CheckInterference", {probe, Variant(true)});
        if (common.isObject() && common.toObject()) {
          hit = true;
          automation::call(common, "Delete");
          break;
        }
      }
      for (const Variant& entity : made) automation::call(entity, "Delete");
    });
    return hit;
  }

  bool makeRotaryGroup(int line) override {
    cli::Statement s;
    s.kind = cli::StatementKind::Group;
    s.at = {line, 1};
    s.text = "ROTARYA";
    s.from = "PART";
    s.source = "@group ROTARYA, PART";
    push(std::move(s));
    return true;
  }

  // The statements so far have run: the host's work that waited for them.
  void settle() {
    if (!started_) {
      // StartAcad and the stock are in: what the drawing holds now stays.
      started_ = true;
      host(0, "reading the drawing", [&] {
        workPolyline_ = lastOfType("Polyline");
        mark_ = lastHandle();
      });
      return;
    }
    if (captureTool_) {
      captureTool_ = false;
      host(0, "finding the tool", [&] { tool_ = newestNew("3dSolid"); });
    }
    if (captureWorkPolyline_) {
      captureWorkPolyline_ = false;
      host(0, "finding the work polyline", [&] { workPolyline_ = newestNew("Polyline"); });
    }
    if (!caps_.empty()) subtractCaps();
    if (cleanUpLine_) {
      const int line = *cleanUpLine_;
      cleanUpLine_.reset();
      host(line, "deleting the move's construction entities", [&] {
        const std::set<std::string> kept = keptHandles();
        std::vector<Variant> doomed;
        forNewEntities([&](const Variant& entity, const std::string& handle) {
          if (!kept.count(handle)) doomed.push_back(entity);
        });
        for (const Variant& entity : doomed) automation::call(entity, "Delete");
        mark_ = lastHandle();
      });
    }
  }

 private:
  struct Cap {
    int line;
    Vec3 pivot;
    bool turn;
    bool subtract;
  };

  // Host work in the drawing; a CAD failure there ends the run.
  template <class Work>
  void host(int line, const std::string& what, const Work& work) {
    const auto started = std::chrono::steady_clock::now();
    try {
      work();
      seconds[what] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } catch (const std::exception& error) {
      throw cli::ScriptReadError(settings_.program.string() + ":" + std::to_string(line) + ": " +
                                 what + " failed: " + error.what());
    }
  }

  // The end caps of the move's path sweeps are its new solids other than the tool, oldest first.
  void subtractCaps() {
    const std::vector<Cap> caps = std::move(caps_);
    caps_.clear();
    host(caps.front().line, "subtracting the end cap", [&] {
      const std::set<std::string> kept = keptHandles();
      std::vector<Variant> solids;
      forNewEntities([&](const Variant& entity, const std::string& handle) {
        if (!kept.count(handle) && automation::get(entity, "ObjectName").toString() == "3dSolid")
          solids.push_back(entity);
      });
      std::reverse(solids.begin(), solids.end());
      const std::vector<Variant> members = partMembers();
      for (std::size_t i = 0; i < solids.size() && i < caps.size(); ++i) {
        const Variant& cap = solids[i];
        if (!caps[i].subtract) continue;  // the clean-up deletes it
        if (caps[i].turn)
          automation::call(cap, "Rotate3D",
                           {point(caps[i].pivot), point(caps[i].pivot + Vec3{0, 0, 1}),
                            Variant(std::numbers::pi)});
        for (const Variant& member : members) {
          const Variant common =
              automation::call(member, "CheckInterference", {cap, Variant(true)});
          if (common.isObject() && common.toObject())
            automation::call(member, "Boolean", {Variant(int16_t{2}), common});
        }
        automation::call(cap, "Delete");
      }
    });
  }

  std::vector<Variant> partMembers() const {
    const Variant group =
        automation::get(automation::get(document_, "Groups"), "Item", {Variant("PART")});
    const int count = automation::get(group, "Count").toLong();
    std::vector<Variant> members;
    for (int i = 0; i < count; ++i)
      members.push_back(automation::get(group, "Item", {Variant(static_cast<int32_t>(i))}));
    return members;
  }

  std::set<std::string> keptHandles() const {
    std::set<std::string> kept{tool_, workPolyline_};
    for (const Variant& member : partMembers())
      kept.insert(automation::get(member, "Handle").toString());
    return kept;
  }

  // Each entity made since the mark, the newest first.
  template <class Visit>
  void forNewEntities(const Visit& visit) const {
    const Variant space = automation::get(document_, "ModelSpace");
    const int count = automation::get(space, "Count").toLong();
    for (int i = count - 1; i >= 0; --i) {
      const Variant entity = automation::get(space, "Item", {Variant(static_cast<int32_t>(i))});
      const std::string handle = automation::get(entity, "Handle").toString();
      if (handleNumber(handle) <= mark_) break;
      visit(entity, handle);
    }
  }

  std::string newestNew(const std::string& type) const {
    std::string found;
    forNewEntities([&](const Variant& entity, const std::string& handle) {
      if (found.empty() && automation::get(entity, "ObjectName").toString() == type) found = handle;
    });
    return found.empty() ? (type == "Polyline" ? workPolyline_ : tool_) : found;
  }

  long long lastHandle() const {
    const Variant space = automation::get(document_, "ModelSpace");
    const int count = automation::get(space, "Count").toLong();
    if (count == 0) return mark_;
    const Variant last = automation::get(space, "Item", {Variant(static_cast<int32_t>(count - 1))});
    return std::max(mark_, handleNumber(automation::get(last, "Handle").toString()));
  }

  std::string lastOfType(const std::string& type) const {
    const Variant space = automation::get(document_, "ModelSpace");
    const int count = automation::get(space, "Count").toLong();
    for (int i = count - 1; i >= 0; --i) {
      const Variant entity = automation::get(space, "Item", {Variant(static_cast<int32_t>(i))});
      if (automation::get(entity, "ObjectName").toString() == type)
        return automation::get(entity, "Handle").toString();
    }
    return {};
  }

  Variant document_;
  const ProgramSettings& settings_;
  ProgramLines lines_;
  std::string tool_, workPolyline_;
  long long mark_ = 0;
  int scriptLine_ = -1;
  bool started_ = false, captureTool_ = false, captureWorkPolyline_ = false;
  std::vector<Cap> caps_;
  std::optional<int> cleanUpLine_;
};

namespace {

std::string numberListText(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : ", ") + doubleText(v);
  return text;
}

// The stock as the directive `zelmo run` reads.
cli::Statement stockStatement(const Stock& stock) {
  cli::Statement s;
  const auto& b = stock.box;
  switch (stock.kind) {
    case Stock::Kind::Box:
      s.kind = cli::StatementKind::StockBox;
      s.numbers = {b[0], b[1], b[2], b[3], b[4], b[5]};
      s.source = "@stock box " + numberListText(s.numbers);
      break;
    case Stock::Kind::Cylinder:
      s.kind = cli::StatementKind::StockCylinder;
      s.numbers = {stock.x0, stock.x1, stock.radius};
      s.source = "@stock cylinder " + numberListText(s.numbers);
      break;
    case Stock::Kind::Step:
      s.kind = cli::StatementKind::StockStep;
      s.text = stock.file;
      s.source = "@stock step " + cli::jsonQuote(stock.file);
      break;
  }
  return s;
}

}  // namespace

ProgramSource::ProgramSource(const Interpretation& interpretation, const ToolTable& tools,
                             const Stock& stock, const Variant& document,
                             const ProgramSettings& settings)
    : name_(settings.program.string()),
      folder_(std::filesystem::absolute(settings.program).parent_path()),
      settings_(settings),
      stock_(stock),
      reader_(interpretation),
      tracker_(tools),
      target_(std::make_unique<Target>(document, settings_)),
      translator_(settings.translator, tools, stock, *target_) {}

ProgramSource::~ProgramSource() = default;

const std::map<std::string, double>& ProgramSource::hostSeconds() const { return target_->seconds; }

std::optional<cli::Statement> ProgramSource::next() {
  while (target_->pending.empty()) {
    if (!refill()) return std::nullopt;
  }
  cli::Statement s = std::move(target_->pending.front());
  target_->pending.pop_front();
  return s;
}

bool ProgramSource::refill() {
  if (ended_) return false;
  if (!started_) {
    started_ = true;
    if (settings_.script) {
      *settings_.script
          << "# " << settings_.program.filename().string()
          << " as component calls. After each move the host deletes what the move's calls added\n"
             "# to the drawing, except the part, the tool and the work polyline; that clean-up is "
             "not\n"
             "# in this script.\n";
    }
    // The stock in its own colour, the tool and the cuts in another, as the examples show them.
    target_->call(0, "StartAcad", {}, nullptr);
    target_->call(0, "setcolor", {Variant(int16_t{8})}, nullptr);
    target_->push(stockStatement(stock_));
    target_->call(0, "setcolor", {Variant(int16_t{1})}, nullptr);
    return true;
  }
  target_->settle();
  if (stock_.kind == Stock::Kind::Step && settings_.partExtent) {
    if (const auto box = settings_.partExtent()) translator_.setStockBox(*box);
    stock_.kind = Stock::Kind::Box;  // measured once
  }

  if (held_) {
    MachineEvent event = std::move(*held_);
    held_.reset();
    translator_.apply(event);
    return true;
  }
  while (true) {
    std::optional<CanonLine> line;
    try {
      line = reader_.next();
    } catch (const InterpreterFailure& error) {
      throw cli::ScriptReadError(error.what());
    }
    if (!line) {
      ended_ = true;
      translator_.finish();
      return !target_->pending.empty();
    }
    std::optional<MachineEvent> event = tracker_.apply(*line);
    if (!event) continue;
    try {
      if (translator_.finishBefore(*event)) {
        held_ = std::move(event);  // what the last move left for this one runs first
      } else if (translator_.needsTool(*event)) {
        held_ = std::move(event);
        translator_.makeDefaultTool(line->line);
      } else {
        translator_.apply(*event);
      }
    } catch (const std::invalid_argument& error) {
      // Geometry the translation has no answer for (a degenerate arc, say): the move is left out.
      translator_.warnAbout(line->line, error.what());
    }
    return true;
  }
}

}  // namespace gcode
