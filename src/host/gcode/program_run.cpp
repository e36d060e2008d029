/*
 * Works out a stock from a program's feed moves and cuts the program in a CAD drawing, recording
 * calls, failures and warnings. ExtentFinder runs the program's lines through its own tracker and
 * gathers the extent that autoStock turns into a box or a cylinder. cutProgram starts the
 * component, makes the stock, marks what the drawing holds, then replays the lines through a
 * second tracker and the Translator, which calls back into ComponentTarget. The mark, a handle
 * number, separates a move's temporary entities from what stays, so start has to run after the
 * stock is made and before the first move.
 */
#include "host/gcode/program_run.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <ostream>
#include <set>

#include "automation/error.h"
#include "automation/object.h"
#include "host/gcode/move_planning.h"
#include "host/json.h"

namespace gcode {

using automation::Array;
using automation::Variant;

namespace {

// An arc whose start radius is no larger than this is measured by its two ends alone.
constexpr double kNoLength = 1e-9;
// The stock `auto` reaches this far below the lowest tip, so that the deepest cut leaves a floor
// instead of a face that coincides with the stock's bottom.
constexpr double kAutoStockFloor = 1;

// --- extent
// ---------------------------------------------------------------------------------------

}  // namespace

// Widens the extent by the tool's radius in X and Y but by the bare tip in Z. The turning radius
// leaves the tool out: a tip at x = -12 with radius 5 reaches to -17 in low_.x and to 12 in
// maxTurnRadius_.
void ExtentFinder::reach(const Vec3& tip, double radius) {
  low_ = {std::min(low_.x, tip.x - radius), std::min(low_.y, tip.y - radius),
          std::min(low_.z, tip.z)};
  high_ = {std::max(high_.x, tip.x + radius), std::max(high_.y, tip.y + radius),
           std::max(high_.z, tip.z)};
  maxTurnRadius_ = std::max(maxTurnRadius_, std::abs(tip.x));
  anyFeed_ = true;
}

// Only feeds count towards the extent; rapids, tool changes and lines without an event pass by.
// Returns true on each path.
bool ExtentFinder::take(const CanonLine& line) {
  const std::optional<MachineEvent> event = tracker_.apply(line);
  if (!event) return true;
  if (const auto* change = std::get_if<ToolChange>(&*event)) {
    if (const Tool* tool = tools_.find(change->tool)) {
      radius_ = tool->diameter / 2;
      // Lists each tool number once, in the order of first use, however often the program comes
      // back to it.
      if (std::find(toolsUsed_.begin(), toolsUsed_.end(), tool->number) == toolsUsed_.end())
        toolsUsed_.push_back(tool->number);
    }
    return true;
  }
  const auto* move = std::get_if<Move>(&*event);
  if (!move || move->kind == MoveKind::Rapid) return true;
  reach(move->from, radius_);
  reach(move->to, radius_);
  // The ends do not bound an arc: a half circle from (10, 0) to (-10, 0) about the origin also
  // reaches y = 10 or y = -10, so points along it are taken too.
  if (move->kind == MoveKind::Arc && move->arc.startRadius > kNoLength) {
    for (const Vec3& p : arcChords(move->from, move->to, move->arc, tolerance_)) reach(p, radius_);
  }
  return true;
}

Stock ExtentFinder::autoStock(bool lathe) const {
  // Without a feed, low_ and high_ describe no extent, so this check comes before they are read.
  if (!anyFeed_)
    throw std::invalid_argument("the program makes no feed move, so there is no stock to work out");
  Stock stock;
  if (lathe) {
    // Machine Z runs along the spindle, the drawing's X; machine X is the radius.
    stock.kind = Stock::Kind::Cylinder;
    stock.x0 = low_.z;
    stock.x1 = high_.z;
    stock.radius = maxTurnRadius_;
    // Feeds at a single Z span no length and feeds along the axis span no radius; either way there
    // is no solid to make.
    if (stock.x1 - stock.x0 < 1e-3 || stock.radius < 1e-3)
      throw std::invalid_argument(
          "the program's feeds span no cylinder: give --stock cylinder x0,x1,r");
    // The box is filled in for a cylinder too, because stockEnvelope takes the X ends from it
    // whatever the kind.
    stock.box = {stock.x0, -stock.radius, -stock.radius, stock.x1, stock.radius, stock.radius};
    return stock;
  }
  stock.kind = Stock::Kind::Box;
  // A tool of radius 5 feeding from (0, 0, 2) to (100, 0, -3) gives x from -5 to 105, y from -5 to
  // 5 and z from -4 to 2: the top is the highest feed tip, and only the bottom gets an allowance.
  stock.box = {low_.x, low_.y, low_.z - kAutoStockFloor, high_.x, high_.y, high_.z};
  return stock;
}

namespace {

// --- script text
// -----------------------------------------------------------------------------------

std::string doubleText(double value) {
  char buffer[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // with a decimal point whatever the locale.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // A whole number gets a decimal part so that the script still shows a Double: 3 becomes 3.0,
  // while 0.25 and 1e+20 stay as they are.
  if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos)
    text += ".0";
  return text;
}

}  // namespace

// Spells a variant for the call script, going into arrays recursively, so a point reads [1.0, 2.0,
// 0.5]. Integer and Long look alike in the text, and an object becomes Nothing whatever it refers
// to.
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

// The program's lines by number, read from the file where they start (only their offsets are kept).
class ProgramLines {
 public:
  // One pass notes where each line starts; binary mode keeps these offsets equal to byte
  // positions.
  explicit ProgramLines(const std::filesystem::path& program) : in_(program, std::ios::binary) {
    std::string line;
    std::streamoff at = 0;
    while (std::getline(in_, line)) {
      starts_.push_back(at);
      at = in_.tellg();
    }
    // Reading to the end leaves the end and fail bits set, and later reads would fail without
    // this.
    in_.clear();
  }
  std::string text(int line) {
    if (line < 1 || static_cast<std::size_t>(line) > starts_.size()) return {};
    in_.seekg(starts_[line - 1]);
    std::string text;
    std::getline(in_, text);
    // Binary mode keeps the carriage return of a CRLF line, which would otherwise end up in the
    // script.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  }

 private:
  std::ifstream in_;
  std::vector<std::streamoff> starts_;
};

// --- the target
// ------------------------------------------------------------------------------------

long long handleNumber(const std::string& handle) {
  long long value = 0;
  // Handles are hexadecimal text and must be compared as numbers: FF is 255 and comes before 100,
  // which is 256, though as strings they sort the other way. Text without a leading hex digit
  // leaves 0.
  std::from_chars(handle.data(), handle.data() + handle.size(), value, 16);
  return value;
}

// Carries out the translator's requests: component calls go through invokeMember, the host's own
// work goes straight to the document. It keeps references to the settings and the outcome, so both
// must outlive it.
class ComponentTarget : public CallTarget {
 public:
  ComponentTarget(const Variant& component, const Variant& document,
                  const ProgramSettings& settings, ProgramOutcome& outcome)
      : component_(component),
        document_(document),
        settings_(settings),
        outcome_(outcome),
        lines_(settings.program) {}

  bool call(int line, const std::string& op, std::vector<Variant> args, Variant* result) override {
    // Written first, while args still holds its values, since the next statement moves them away;
    // a call that fails is therefore in the script as well.
    writeScript(line, op, args);
    cli::CallRecord record =
        cli::invokeMember(component_, line, op, false, std::move(args), settings_.handleOf, result);
    const bool ok = record.ok;
    if (!ok) {
      ++outcome_.failedCalls;
      if (settings_.onFailure) settings_.onFailure(cli::failureMessage(settings_.program, record));
    }
    outcome_.calls.push_back(std::move(record));
    return ok || settings_.keepGoing;
  }

  void keepTool(const Variant& tool) override {
    // A variant without an object, or an object without a handle, leaves the tool remembered
    // before in place.
    if (tool.isObject() && tool.toObject()) {
      if (auto handle = settings_.handleOf(tool.toObject())) tool_ = *handle;
    }
  }

  void workPolylineRemade() override { workPolyline_ = lastOfType("Polyline"); }

  bool subtractEndCap(int line, const Vec3& pivot, bool turn) override {
    return host(line, "subtracting the end cap", [&] {
      const std::set<std::string> kept = keptHandles();
      std::vector<Variant> caps;
      // Gathered first and worked on afterwards, because the solids made and deleted below would
      // shift the indices that forNewEntities walks by.
      forNewEntities([&](const Variant& entity, const std::string& handle) {
        if (!kept.count(handle) && automation::get(entity, "ObjectName").toString() == "3dSolid")
          caps.push_back(entity);
      });
      for (const Variant& cap : caps) {
        // Half a turn about the vertical through pivot; the second point only gives the axis its
        // direction.
        if (turn)
          automation::call(cap, "Rotate3D",
                           {point(pivot), point(pivot + Vec3{0, 0, 1}), Variant(std::numbers::pi)});
        for (const Variant& member : partMembers()) {
          // The shared volume is subtracted instead of the cap, since a Boolean uses up its second
          // solid and the cap is still needed for the other members. Operation 2 is the
          // subtraction.
          const Variant common =
              automation::call(member, "CheckInterference", {cap, Variant(true)});
          if (common.isObject() && common.toObject())
            automation::call(member, "Boolean", {Variant(int16_t{2}), common});
        }
        automation::call(cap, "Delete");
      }
      if (settings_.script)
        *settings_.script << "# host: the end cap subtracted from PART through the CAD\n";
    });
  }

  bool cleanUp(int line) override {
    return host(line, "deleting the move's construction entities", [&] {
      const std::set<std::string> kept = keptHandles();
      std::vector<Variant> doomed;
      forNewEntities([&](const Variant& entity, const std::string& handle) {
        if (!kept.count(handle)) doomed.push_back(entity);
      });
      for (const Variant& entity : doomed) automation::call(entity, "Delete");
      // Moves the mark past the entities that were kept, so the next move does not visit them
      // again.
      mark_ = lastHandle();
    });
  }

  bool meetsStock(const std::vector<Vec3>& outline, const Vec3& centre, double radius,
                  double bottom, double height) override {
    bool hit = false;
    host(0, "checking a rapid against the stock", [&] {
      const Variant space = automation::get(document_, "ModelSpace");
      std::vector<Variant> made;
      Variant probe;
      if (outline.empty()) {
        // AddCylinder takes the middle of the solid, not of its base: bottom 10 and height 4 put
        // the centre at z = 12.
        probe = automation::call(
            space, "AddCylinder",
            {point({centre.x, centre.y, bottom + height / 2}), Variant(radius), Variant(height)});
      } else {
        std::vector<double> values;
        for (const Vec3& p : outline) values.insert(values.end(), {p.x, p.y, bottom});
        const Variant polyline =
            automation::call(space, "AddPolyline", {Variant(Array::ofDoubles(values))});
        made.push_back(polyline);
        // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. Segments
        // 1 and 3 become the slot's round ends while 0 and 2 stay straight, which fixes the order
        // the outline's points must come in.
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
          // The True passed above makes the shared volume a real solid in the drawing, so it has
          // to go again. One hit settles the answer.
          automation::call(common, "Delete");
          break;
        }
      }
      for (const Variant& entity : made) automation::call(entity, "Delete");
    });
    return hit;
  }

  bool makeRotaryGroup(int line) override {
    // Made by the stock code, as `@group ROTARYA, PART` does.
    if (settings_.script) *settings_.script << "@group ROTARYA, PART\n";
    // Needs the function that start stores, so start must have run.
    return host(line, "making group ROTARYA", [&] { drawingGroup_("ROTARYA", "PART"); });
  }

  // After StartAcad and the stock: what the drawing holds now stays.
  void start(std::function<void(const std::string&, const std::string&)> group) {
    drawingGroup_ = std::move(group);
    workPolyline_ = lastOfType("Polyline");
    mark_ = lastHandle();
  }

 private:
  // Runs host work in the drawing; a CAD failure is a failed step of the line.
  template <class Work>
  bool host(int line, const std::string& what, const Work& work) {
    try {
      work();
      return true;
    } catch (const std::exception& error) {
      // Host work leaves no call record, so its failures are counted apart from failed calls.
      ++outcome_.failedDirectives;
      if (settings_.onFailure)
        settings_.onFailure(settings_.program.string() + ":" + std::to_string(line) + ": " + what +
                            " failed: " + error.what());
      return settings_.keepGoing;
    }
  }

  void writeScript(int line, const std::string& op, const std::vector<Variant>& args) {
    if (!settings_.script) return;
    std::ostream& out = *settings_.script;
    if (line != scriptLine_) {
      scriptLine_ = line;
      if (line > 0)
        out << "# " << settings_.program.filename().string() << ":" << line << ": "
            << lines_.text(line) << "\n";
    }
    out << op;
    for (std::size_t i = 0; i < args.size(); ++i)
      out << (i == 0 ? " " : ", ") << scriptValue(args[i]);
    out << "\n";
  }

  std::vector<Variant> partMembers() const {
    // Read from the drawing each time, so the list follows what the group holds now.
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
    // Stopping at the first handle not above the mark relies on model space listing entities in
    // handle order. With the mark at 40 and handles 38, 41 and 43, it visits 43, then 41.
    for (int i = count - 1; i >= 0; --i) {
      const Variant entity = automation::get(space, "Item", {Variant(static_cast<int32_t>(i))});
      const std::string handle = automation::get(entity, "Handle").toString();
      if (handleNumber(handle) <= mark_) break;
      visit(entity, handle);
    }
  }

  long long lastHandle() const {
    const Variant space = automation::get(document_, "ModelSpace");
    const int count = automation::get(space, "Count").toLong();
    if (count == 0) return mark_;
    const Variant last = automation::get(space, "Item", {Variant(static_cast<int32_t>(count - 1))});
    // Never falls below the present mark: after a clean-up the last entity left may be older than
    // ones already passed.
    return std::max(mark_, handleNumber(automation::get(last, "Handle").toString()));
  }

  std::string lastOfType(const std::string& type) const {
    const Variant space = automation::get(document_, "ModelSpace");
    const int count = automation::get(space, "Count").toLong();
    // Searches from the end, so the latest of several wins; no match gives an empty string.
    for (int i = count - 1; i >= 0; --i) {
      const Variant entity = automation::get(space, "Item", {Variant(static_cast<int32_t>(i))});
      if (automation::get(entity, "ObjectName").toString() == type)
        return automation::get(entity, "Handle").toString();
    }
    return {};
  }

  Variant component_, document_;
  const ProgramSettings& settings_;
  ProgramOutcome& outcome_;
  ProgramLines lines_;
  std::function<void(const std::string&, const std::string&)> drawingGroup_;
  std::string tool_, workPolyline_;
  long long mark_ = 0;
  int scriptLine_ = -1;
};

// Gives the stock as a script directive, for example "@stock cylinder 0.0, 80.0, 20.0"; a STEP
// file's name is quoted as a JSON string.
std::string stockDirective(const Stock& stock) {
  auto list = [](std::initializer_list<double> values) {
    std::string text;
    for (double v : values) text += (text.empty() ? "" : ", ") + doubleText(v);
    return text;
  };
  const auto& b = stock.box;
  switch (stock.kind) {
    case Stock::Kind::Box:
      return "@stock box " + list({b[0], b[1], b[2], b[3], b[4], b[5]});
    case Stock::Kind::Cylinder:
      return "@stock cylinder " + list({stock.x0, stock.x1, stock.radius});
    case Stock::Kind::Step:
      return "@stock step " + cli::jsonQuote(stock.file);
  }
  return {};
}

void makeStock(const Stock& stock, cli::Drawing& drawing) {
  switch (stock.kind) {
    case Stock::Kind::Box:
      drawing.stockBox(stock.box);
      break;
    case Stock::Kind::Cylinder:
      drawing.stockCylinder(stock.x0, stock.x1, stock.radius);
      break;
    case Stock::Kind::Step:
      drawing.stockStep(stock.file);
      break;
  }
}

}  // namespace

ProgramOutcome cutProgram(const Interpretation& interpretation, const ToolTable& tools,
                          const Stock& stock, const Variant& component, const Variant& document,
                          cli::Drawing& drawing, const ProgramSettings& settings) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  ProgramOutcome outcome;
  ComponentTarget target(component, document, settings, outcome);
  auto finish = [&] {
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Returns a copy, since target still refers to the local outcome.
    return outcome;
  };

  if (settings.script) {
    *settings.script
        << "# " << settings.program.filename().string()
        << " as component calls. After each move the host deletes what the move's calls added\n"
           "# to the drawing, except the part, the tool and the work polyline; that clean-up is "
           "not\n"
           "# in this script.\n";
  }
  // The stock in its own colour, the tool and cuts in another, as the examples show them.
  if (!target.call(0, "StartAcad", {}, nullptr) ||
      !target.call(0, "setcolor", {Variant(int16_t{8})}, nullptr)) {
    outcome.stopped = true;
    return finish();
  }
  if (settings.script) *settings.script << stockDirective(stock) << "\n";
  try {
    makeStock(stock, drawing);
  } catch (const std::exception& error) {
    // Ends the run even with keepGoing, as there would be nothing to cut.
    ++outcome.failedDirectives;
    if (settings.onFailure)
      settings.onFailure(settings.program.string() + ": the stock cannot be made: " + error.what());
    outcome.stopped = true;
    return finish();
  }
  if (!target.call(0, "setcolor", {Variant(int16_t{1})}, nullptr)) {
    outcome.stopped = true;
    return finish();
  }
  // Comes after the stock, so that the stock's entities fall at or below the mark and no clean-up
  // reaches them.
  target.start(
      [&](const std::string& name, const std::string& from) { drawing.group(name, from); });

  // A copy, because the extent of a STEP stock can be asked for only once its solid is in the
  // drawing; without an answer the given box stays.
  Stock cut = stock;
  if (stock.kind == Stock::Kind::Step && settings.partExtent) {
    if (const auto extent = settings.partExtent()) cut.box = *extent;
  }
  // The machine state builds up line by line, so this replay needs a tracker that starts afresh.
  MachineTracker tracker(tools);
  Translator translator(settings.translator, tools, cut, target);
  bool going = true;
  interpretation.replay([&](const CanonLine& line) {
    const std::optional<MachineEvent> event = tracker.apply(line);
    if (!event) return true;
    try {
      going = translator.apply(*event);
    } catch (const std::invalid_argument& error) {
      // Geometry the translation has no answer for (a degenerate arc, say): a failed step.
      ++outcome.failedDirectives;
      if (settings.onFailure)
        settings.onFailure(settings.program.string() + ":" + std::to_string(line.line) + ": " +
                           error.what());
      // With keepGoing the replay goes on to the next line and only this event is lost. Exceptions
      // of other types are not caught here.
      going = settings.keepGoing;
    }
    // Reported after each event, tool changes included, not just after moves.
    if (settings.onMoveDone) settings.onMoveDone(translator.moves());
    return going;
  });
  outcome.stopped = !going;
  translator.finish();
  outcome.warnings = translator.warnings();
  outcome.moves = translator.moves();
  outcome.toolChanges = translator.toolChanges();
  return finish();
}

}  // namespace gcode
