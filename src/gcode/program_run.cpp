#include "gcode/program_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

#include "cli/json.h"
#include "cli/messages.h"
#include "cli/script.h"
#include "cli/script_text.h"
#include "gcode/component_calls.h"
#include "gcode/host_drawing.h"
#include "gcode/move_planning.h"

namespace gcode {

using automation::Variant;

namespace {

constexpr double kNoLength = 1e-9;
// The stock `auto` reaches this far beyond what the feeds reach, sideways and below, so that the
// outermost and deepest cuts leave a wall and a floor instead of faces on the stock's own.
constexpr double kAutoStockMargin = 1;

// --- extent
// ---------------------------------------------------------------------------------------

}  // namespace

ExtentFinder::ExtentFinder(const ToolTable& tools, double tolerance)
    : tools_(tools), tracker_(tools), tolerance_(tolerance) {
  // A program without a tool change turns with the tool the translator picks for it.
  if (const Tool* first = tools.startingTool()) noseReach_ = noseReach(*first);
}

double ExtentFinder::noseReach(const Tool& tool) {
  if (!tool.insert) return tool.diameter / 2;
  return tool.insert->shape == 'R' ? tool.insert->inscribed / 2 : tool.insert->noseRadius;
}

void ExtentFinder::reach(const Vec3& tip, double radius) {
  low_ = {std::min(low_.x, tip.x - radius), std::min(low_.y, tip.y - radius),
          std::min(low_.z, tip.z)};
  high_ = {std::max(high_.x, tip.x + radius), std::max(high_.y, tip.y + radius),
           std::max(high_.z, tip.z)};
  maxTurnRadius_ = std::max(maxTurnRadius_, std::abs(tip.x) + noseReach_);
}

bool ExtentFinder::take(const CanonLine& line) {
  const std::optional<MachineEvent> event = tracker_.apply(line);
  if (!event) return true;
  if (const auto* change = std::get_if<ToolChange>(&*event)) {
    if (const Tool* tool = tools_.find(change->tool)) {
      radius_ = tool->diameter / 2;
      noseReach_ = noseReach(*tool);
    }
    return true;
  }
  const auto* move = std::get_if<Move>(&*event);
  if (!move) return true;
  ++moves_;
  if (move->kind == MoveKind::Rapid || move->synchronised) return true;
  anyFeed_ = true;
  highestFeedStart_ = std::max(highestFeedStart_, move->from.z);
  reach(move->from, radius_);
  reach(move->to, radius_);
  if (move->kind == MoveKind::Arc && move->arc.startRadius > kNoLength) {
    try {
      for (const Vec3& p : arcChords(move->from, move->to, move->arc, tolerance_))
        reach(p, radius_);
    } catch (const TooManyPieces& error) {
      throw MoveRefused(line.line, error.what());
    }
  }
  return true;
}

Stock ExtentFinder::autoStock(bool lathe, std::optional<double> top) const {
  if (lathe && top) throw std::invalid_argument("--stock-top sets the top of a milling stock, not of a bar");
  Stock stock;
  if (!anyFeed_) {
    stock.kind = Stock::Kind::None;
    return stock;
  }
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
  // Program zero is usually the stock's top: feeds that go below it start above it only to reach
  // it. Feeds that stay above Z0 have their zero elsewhere (the table), so the stock is as high
  // as any of them starts.
  if (!top) top = low_.z < -kNoLength ? 0.0 : highestFeedStart_;
  const double bottom = low_.z - kAutoStockMargin;
  if (*top - bottom < 1e-3)
    throw std::invalid_argument("the stock's top is not above its bottom at Z" +
                                cli::scriptValue(Variant(bottom)) + ": give a higher --stock-top");
  stock.kind = Stock::Kind::Box;
  stock.box = {low_.x - kAutoStockMargin, low_.y - kAutoStockMargin, bottom,
               high_.x + kAutoStockMargin, high_.y + kAutoStockMargin, *top};
  return stock;
}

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

namespace {

// --- the call script ------------------------------------------------------------------------------

// The calls as a call script that `zelmo run` replays, each under a comment with its program line.
// The name and the line are written printable(): a line break in either would end the comment.
class ScriptWriter {
 public:
  ScriptWriter(std::ostream& out, const std::filesystem::path& program)
      : out_(out), name_(cli::printable(program.filename().string())), lines_(program) {
    out_ << "# " << name_
         << " as component calls. After each move the host deletes what the move's calls added\n"
            "# to the drawing, except the part, the tool and the work polyline; that clean-up is "
            "not\n"
            "# in this script.\n";
  }
  void statement(int line, const std::string& text) {
    if (line != line_) {
      line_ = line;
      if (line > 0)
        out_ << "# " << name_ << ":" << line << ": " << cli::printable(lines_.text(line)) << "\n";
    }
    out_ << text << "\n";
  }
  void note(const std::string& text) { out_ << "# host: " << text << "\n"; }

 private:
  std::ostream& out_;
  std::string name_;
  ProgramLines lines_;
  int line_ = -1;
};

std::string numberListText(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : ", ") + cli::scriptValue(Variant(v));
  return text;
}

// `@group NAME` or `@group NAME, FROM`.
cli::Statement groupStatement(int line, const std::string& name, const std::string& from = "") {
  cli::Statement s;
  s.kind = cli::StatementKind::Group;
  s.at = {line, 1};
  s.text = name;
  s.from = from;
  s.source = "@group " + name + (from.empty() ? "" : ", " + from);
  return s;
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
    case Stock::Kind::None:
      // The part's group alone, empty, so the part's outputs are written as the empty part.
      return groupStatement(0, "PART");
  }
  return s;
}

// A host cut as the directive `zelmo run` reads.
cli::Statement cutStatement(int line, const ToolCut& cut) {
  cli::Statement s;
  s.at = {line, 1};
  if (cut.turned) {
    s.kind = cli::StatementKind::CutTurn;
    s.numbers = {cut.diameter, cut.from.x, cut.from.y};
    s.source = "@cut turn " + numberListText(s.numbers);
    return s;
  }
  s.kind = cut.arc ? cli::StatementKind::CutArc : cli::StatementKind::CutLine;
  const Vec3& a = cut.from;
  s.numbers = cut.arc ? std::vector<double>{cut.diameter, cut.cornerRadius, cut.length, cut.centre.x,
                                            cut.centre.y, a.x, a.y, a.z, cut.sweep}
                      : std::vector<double>{cut.diameter, cut.cornerRadius, cut.length, a.x, a.y, a.z,
                                            cut.to.x, cut.to.y, cut.to.z};
  s.afterCut = cut.afterCut;
  s.topClear = cut.topClear && !cut.arc;
  s.source = std::string(cut.arc ? "@cut arc " : "@cut line ") + numberListText(s.numbers) +
             (s.afterCut ? " after-cut" : "") + (s.topClear ? " top-clear" : "");
  return s;
}

}  // namespace

// --- the target: the run's calls and the host's work in the drawing ------------------------------

class ProgramRun::Target : public CallTarget {
 public:
  Target(cli::SteppedRun& run, const cad::Document& document, const ProgramSettings& settings)
      : run_(run), drawing_(document) {
    if (settings.script) script_.emplace(*settings.script, settings.program);
  }

  std::map<std::string, double> seconds;  // of the host's own work in the drawing, by what it did
  static constexpr const char* kCutting = "cutting through the CAD";

  bool call(int line, std::string_view op, std::vector<Variant> args, Variant* result) override {
    const std::string name(op);
    if (script_) script_->statement(line, cli::callText(name, args));
    cli::CallOutcome outcome = run_.call(line, name, std::move(args));
    if (result) *result = std::move(outcome.result);
    return !run_.stopped();
  }

  // False when the directive failed, whether or not the run goes on.
  bool made(const cli::Statement& statement) {
    if (script_) script_->statement(statement.at.line, statement.source);
    return run_.directive(statement);
  }

  bool directive(const cli::Statement& statement) {
    made(statement);
    return !run_.stopped();
  }

  bool keepTool(int line, const Variant& tool) override {
    // A tool call that failed (the run going on) made no new tool.
    if (!tool.isObject() || !tool.toObject()) return true;
    return host(line, "finding the tool", [&] { tool_ = cad::Entity(tool).handle(); });
  }

  bool beginMove(int line) override {
    return host(line, "reading the drawing", [&] {
      moveStart_ = drawing_.entityCount();
      toolAtStart_ = tool_;
    });
  }

  bool cut(int line, const ToolCut& cut) override {
    const auto started = std::chrono::steady_clock::now();
    const bool ok = directive(cutStatement(line, cut));
    seconds[kCutting] += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return ok;
  }

  bool cleanUp(int line) override {
    return host(line, "deleting the move's construction entities", [&] {
      // A move's calls delete nothing older than the move (the tool is made before its calls
      // begin), so what they added is model space from its count then on. Of that, only a tool
      // made meanwhile stays.
      std::set<std::string> kept;
      if (tool_ != toolAtStart_) kept.insert(tool_);
      drawing_.deleteFrom(moveStart_, kept);
    });
  }

  int nextStep() const override { return run_.nextStep(); }

  std::optional<bool> meetsStock(int line, const std::vector<Vec3>& outline, const Vec3& centre,
                                 double radius, double bottom, double height) override {
    bool hit = false;
    if (!host(line, "checking a rapid against the stock",
              [&] { hit = drawing_.meetsPart(outline, centre, radius, bottom, height); }))
      return std::nullopt;
    return hit;
  }

  bool makeRotaryGroup(int line) override { return directive(groupStatement(line, "ROTARYA", "PART")); }

 private:
  // Host work in the drawing; a CAD failure there ends the run.
  template <class Work>
  bool host(int line, const std::string& what, const Work& work) {
    const auto started = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const std::exception& error) {
      run_.stepFailed(line, what, error.what());
      return false;
    }
    seconds[what] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
  }

  cli::SteppedRun& run_;
  HostDrawing drawing_;
  std::optional<ScriptWriter> script_;
  std::string tool_;       // its handle; "" until the host knows it
  int32_t moveStart_ = 0;  // model space count when the present move began
  std::string toolAtStart_;
};

ProgramRun::ProgramRun(const ToolTable& tools, const Stock& stock, const cad::Document& document,
                       const ProgramSettings& settings, cli::SteppedRun& run)
    : settings_(settings),
      stock_(stock),
      run_(run),
      tools_(tools),
      tracker_(tools),
      target_(std::make_unique<Target>(run, document, settings_)),
      translator_(settings.translator, tools, stock, *target_),
      clock_(settings.rapidRate) {
  // A program without a tool change cuts with the tool the translator picks for it.
  if (const Tool* first = tools.startingTool()) tool_ = first->number;
  // Each call is stamped with the machine's time at the end of the move it serves.
  translator_.onEvent([this](const MachineEvent& event) {
    if (const Move* move = std::get_if<Move>(&event)) clock_.move(*move, tool_);
    run_.setCycleTime(clock_.elapsed());
  });
}

ProgramRun::~ProgramRun() = default;

const std::map<std::string, double>& ProgramRun::hostSeconds() const { return target_->seconds; }

bool ProgramRun::start() {
  // The stock in its own colour, the tool and the cuts in another, as the examples show them.
  if (!target_->call(0, calls::kStartAcad, {}, nullptr) ||
      !target_->call(0, calls::kSetColor, {Variant(int16_t{8})}, nullptr))
    return false;
  // Every cut and output works on the stock's group: without it the run cannot go on.
  stockFailed_ = !target_->made(stockStatement(stock_));
  if (stockFailed_ || !target_->call(0, calls::kSetColor, {Variant(int16_t{1})}, nullptr))
    return false;
  if (stock_.kind == Stock::Kind::Step && settings_.partExtent) {
    if (const auto box = settings_.partExtent()) translator_.setStockBox(*box);
  }
  return true;
}

void ProgramRun::time(const CanonLine& line, const std::optional<MachineEvent>& event, bool timeMove) {
  clock_.pace(line, tracker_.state().units, tool_);
  if (!event) return;
  // As the translator takes it: a change to a tool of the table; an empty spindle keeps the last.
  if (const auto* change = std::get_if<ToolChange>(&*event); change && change->known && tools_.find(change->tool))
    tool_ = change->tool;
  if (const Move* move = std::get_if<Move>(&*event); move && timeMove) clock_.move(*move, tool_);
}

bool ProgramRun::take(const CanonLine& line) {
  const std::optional<MachineEvent> event = tracker_.apply(line);
  try {
    time(line, event, false);
    if (!event) return true;
    return translator_.apply(*event);
  } catch (const CanonFormatError& error) {
    run_.fail(error.what());
    return false;
  } catch (const TooManyPieces& error) {
    run_.fail(settings_.program.string() + ":" + std::to_string(line.line) + ": " + error.what());
    return false;
  } catch (const std::invalid_argument& error) {
    // Geometry the translation has no answer for (a degenerate arc, say): the move is left out.
    translator_.warnAbout(line.line, error.what());
    return !run_.stopped();
  }
}

void ProgramRun::run(const Interpretation& interpretation) {
  if (!start()) return;
  try {
    bool going = true;
    interpretation.replay([&](const CanonLine& line) {
      if (going) {
        going = take(line);
        return true;
      }
      // The run stopped: the rest of the program is only timed.
      try {
        time(line, tracker_.apply(line), true);
        return true;
      } catch (const CanonFormatError&) {
        return false;  // the run's own failure is what its report says
      }
    });
    if (going) translator_.finish();
  } catch (const InterpreterFailure& error) {
    run_.fail(error.what());
  }
}

}  // namespace gcode
