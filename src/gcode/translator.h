#pragma once

// The translation of a program's moves into the component calls a machining program would make,
// move by move: each kind of move in one small function, choosing the operation that removes the
// volume the tool sweeps wherever the component has one. The translator knows no CAD: it hands
// each call, and the few things the host does in the drawing itself, to a CallTarget.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "cli/warning.h"
#include "gcode/machine_state.h"
#include "gcode/tool_table.h"
#include "gcode/vec3.h"

namespace gcode {

// The box {x0, y0, z0, x1, y1, z1} or the lathe cylinder the program cuts. None: a program
// without a feed has nothing to cut, so no stock is made and no rapid is checked against one.
struct Stock {
  enum class Kind { Box, Cylinder, Step, None };
  Kind kind = Kind::Box;
  std::array<double, 6> box{};        // Box (and the extent of a Step stock)
  double x0 = 0, x1 = 0, radius = 0;  // Cylinder, drawing coordinates
  std::string file;                   // Step
  // The highest point of the stock: what a cut's depth is measured from.
  double top() const { return kind == Kind::Cylinder ? radius : box[5]; }
};

// What the translation warns of: "rapid_into_stock", "tool_shorter_than_cut", "unsupported".
using Warning = cli::Warning;

// A cut the host makes in the drawing itself: the solid the tool in the spindle (its diameter,
// corner radius and length) sweeps along a straight line from `from` to `to`, or from `from` about
// the vertical through `centre` by `sweep` radians at from's height, subtracted from the stock.
struct ToolCut {
  bool arc = false;
  double diameter = 0, cornerRadius = 0, length = 0;
  Vec3 from, to;   // a line's ends; an arc's start and end
  Vec3 centre;     // arc
  double sweep = 0;  // arc: counterclockwise seen from +Z when positive; 2π or more a whole turn
  bool afterCut = false;  // the start lies where the cut before ended, with the same tool
  bool topClear = false;  // line: the tool's top stays above the stock all along
  // Turning: the round insert of `diameter` standing at `from` (the lathe's drawing plane), its
  // disc reaching across the spindle axis, revolved: what the component's insert cut leaves out.
  bool turned = false;
};

// Where the translated calls go, and the few things the host does in the drawing itself. Every
// member returns false when the run stops there; the target has then reported why, and the
// translator stops the move.
class CallTarget {
 public:
  virtual ~CallTarget() = default;
  // Calls the component member `op` (component_calls.h) with `args`; `result`, when given,
  // receives what it returned (Empty when it failed). A failed call is reported, and ends the run
  // unless it keeps going (--keep-going, which goes on with the next call as a call script does).
  virtual bool call(int line, std::string_view op, std::vector<automation::Variant> args,
                    automation::Variant* result = nullptr) = 0;
  // `tool`, what MakeToolMill or MakeToolLathe returned, stays through the clean-ups.
  virtual bool keepTool(int line, const automation::Variant& tool) = 0;
  // A move's calls begin: what they add to the drawing from here on is the move's to clean up.
  virtual bool beginMove(int line) = 0;
  // Makes `cut` in the drawing through the CAD (it leaves nothing else there).
  virtual bool cut(int line, const ToolCut& cut) = 0;
  // Deletes what the present move's calls added, except the tool and the work polyline.
  virtual bool cleanUp(int line) = 0;
  // Whether the prism of the slot outline (horizontal, at `bottom`, `height` high) or, for no
  // outline, the vertical cylinder of `radius` about `centre` from `bottom` up by `height`, meets
  // the stock's solids; nothing when the check failed (the run stops).
  virtual std::optional<bool> meetsStock(int line, const std::vector<Vec3>& outline, const Vec3& centre,
                                         double radius, double bottom, double height) = 0;
  // Makes group "ROTARYA" holding the stock's solids (once, before the first turn of the A axis).
  virtual bool makeRotaryGroup(int line) = 0;
  // The index the next call will have among the run's recorded steps; -1 where none are kept.
  virtual int nextStep() const { return -1; }
};

struct LatheInsertDescription;  // move_planning.h

struct TranslatorSettings {
  bool lathe = false;
  double tolerance = 0.01;  // chords of helices and arcs in other planes, mm
  double rampStep = 0.05;   // largest fall of Z of a bull nose's horizontal ramp step, mm
  double rotaryStep = 1;    // largest turn of A in one step of a move that also moves the tool, degrees
  bool keepConstruction = false;
};

// What the moves that turn A while they move came to (milling): how many, in how many steps, and
// how far the stepped path of the tool relative to the part may stray from the true one.
struct RotaryStepping {
  long long moves = 0, steps = 0;
  double largestStep = 0;    // degrees
  double largestRadius = 0;  // mm from the A axis, of the tool within the part's reach
  double deviation = 0;      // mm: the largest step's chord at that radius, plus the chord
                             // tolerance where an arc was cut in chords
};

class Translator {
 public:
  Translator(const TranslatorSettings& settings, const ToolTable& tools, const Stock& stock,
             CallTarget& target);

  // Takes the next event of the machine: first the calls the last move left for it to decide (its
  // end disc), then its own. False when the run stopped (the target reported why). Raises
  // std::invalid_argument for geometry the translation has no answer for (a degenerate arc): the
  // caller leaves the move out with warnAbout.
  bool apply(const MachineEvent& event);

  // The stock's extent once it is known (a stock read from a STEP file).
  void setStockBox(const std::array<double, 6>& box) { stock_.box = box; }
  const std::vector<Warning>& warnings() const { return warnings_; }
  // Cuts what waits for the next move, and names the commands without a counterpart ("unsupported"
  // warnings, one per name, with their counts); call once at the end. False when the run stopped.
  bool finish();
  // A move the translation has no answer for: an "unsupported" warning.
  void warnAbout(int line, const std::string& what) {
    warn(line, "unsupported", "the move is left out: " + what);
  }
  const RotaryStepping& rotaryStepping() const { return rotary_; }
  long long moves() const { return moves_; }
  long long toolChanges() const { return toolChanges_; }
  // Called with each event once what the last move left waiting is cut, before the event's own
  // calls: the pace of the run's clock follows the moves there.
  void onEvent(std::function<void(const MachineEvent&)> hook) { onEvent_ = std::move(hook); }

 private:
  bool toolChange(const ToolChange& change);
  bool ensureTool(int line, const Vec3& at);
  bool makeMillTool(int line, const Tool& tool, const Vec3& at);
  bool makeLatheTool(int line, const Tool& tool, const Vec3& at);
  bool move(const Move& move);
  // Turns the part (group "ROTARYA", made the first time) about A by `degrees`.
  bool turnPart(int line, double degrees);
  // A milling move that turns A as it goes: steps of a turn and a straight cut (rotary_steps.h).
  bool rotaryFeed(const Move& move);
  // A step's straight cut: a feed, except that the tool's body where it starts is cut too, since
  // the part has just turned under it.
  bool stepCut(int line, const Vec3& from, const Vec3& to);
  void countStep(const Vec3& from, const Vec3& to, double turn, bool chord);
  // B and C turn nothing here: an "unsupported" warning for each that the move turns.
  void warnOfOtherRotaryAxes(const Move& move);
  // The box that holds the part wherever A has turned it: the stock's own box until A first
  // turns, then the stock's length along X (the A axis) and its reach about it across.
  std::array<double, 6> stockEnvelope() const;
  // Milling.
  bool rapid(const Move& move);
  bool feed(int line, const Vec3& from, const Vec3& to);
  bool plunge(int line, const Vec3& to);
  bool slotCut(int line, const Vec3& from, const Vec3& to);
  // The exact sweep of the tool along a line, or of a horizontal arc, made by the host.
  bool sweep(int line, const Vec3& from, const Vec3& to);
  bool arcSweep(const Move& move);
  ToolCut toolCut(const Vec3& from) const;
  // Where a move from above the stock's top down into it has its tip reach the top; `from` when it
  // starts lower. Until then the tool, above its tip, cuts nothing: a shorter sweep is a lighter
  // Boolean.
  Vec3 enteringStock(const Vec3& from, const Vec3& to) const;
  // Whether the tool, its tip anywhere in the box from `low` to `high` (grown by its radius
  // along XY), stays clear of the stock: above its top or beside it (of stockEnvelope).
  bool clearOfStock(const Vec3& low, const Vec3& high) const;
  bool arc(const Move& move);
  bool fullCircle(const Move& move);
  bool revolvedArc(const Move& move);
  bool chords(const Move& move);
  // Cuts the disc a revolved arc left at its end, unless `next` (nullptr: the program ended) goes
  // on cutting from there.
  bool finishEndDisc(const MachineEvent* next);
  bool moveTool(int line, const Vec3& to);
  // Turning.
  bool latheFeed(int line, const Vec3& from, const Vec3& to);
  // A straight move of an outline insert, drawing coordinates.
  bool outlineFeed(int line, const Vec3& from, const Vec3& to, bool afterCut);
  bool latheArc(const Move& move);
  bool latheInsertAt(int line, const Vec3& from, const Vec3& to);
  // Whether the round insert standing at `at` (drawing) reaches across the spindle axis, and its
  // part above the axis cut by the host.
  bool acrossTheAxis(const Vec3& at) const;
  bool turnedDisc(int line, const Vec3& at);
  // The insert in the spindle.
  std::vector<automation::Variant> latheInsertArgs() const;
  // What the tool removes below the stock top; warns once a line when it is more than the tool's
  // cutting length.
  void checkDepth(int line, double tipZ);
  bool beginMove(int line);
  bool endMove(int line);
  // `step`: the recorded step it is about, where it is about one call (-1: its line's calls).
  void warn(int line, const std::string& kind, const std::string& message, int step = -1);

  TranslatorSettings settings_;
  const ToolTable& tools_;
  Stock stock_;
  CallTarget& target_;
  const Tool* tool_ = nullptr;  // in the spindle
  std::shared_ptr<const LatheInsertDescription> insert_;  // its insert, when turning
  double toolLength_ = 0;       // the MakeToolMill length
  bool toolMade_ = false;
  Vec3 position_;  // the tip where the last move left it (the interpreter starts at the origin)
  // Where the last host sweep ended, while nothing else has happened since: a sweep from there
  // needs no body at its start.
  std::optional<Vec3> sweptTo_;
  bool rotaryGroup_ = false;
  std::vector<Warning> warnings_;
  std::map<std::string, std::pair<int, long long>> unsupported_;  // name: first line, count
  int lastDepthWarningLine_ = -1;
  struct EndDisc {
    int line;
    Vec3 at;
  };
  std::optional<EndDisc> endDisc_;
  long long moves_ = 0, toolChanges_ = 0;
  RotaryStepping rotary_;
  std::function<void(const MachineEvent&)> onEvent_;
};

// A double as a Double variant, a point as an array of three Doubles.
automation::Variant number(double value);
automation::Variant point(const Vec3& p);

}  // namespace gcode
