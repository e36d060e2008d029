#include "gcode/translator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "gcode/component_calls.h"
#include "gcode/move_planning.h"

namespace gcode {

using automation::Array;
using automation::Variant;

namespace {

// Lengths below this are nothing: positions come with four decimals.
constexpr double kNoLength = 1e-9;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Radians a revolved arc starts before its true start (see revolvedArc): at a path radius of
// 50 mm it reaches 5 um back into the cut before.
constexpr double kArcOverlap = 1e-4;
// Tools without a cutting length reach this far above the stock, so every cut goes through its top.
constexpr double kLengthAboveStock = 10;

// A length for a message: "8 mm", "2.54 mm".
std::string mm(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g mm", value);
  return text;
}

Variant integer(int value) { return Variant(static_cast<int16_t>(value)); }

Variant doubles(const std::vector<double>& values) { return Variant(Array::ofDoubles(values)); }

Variant outlineOf(const std::vector<Vec3>& points) {
  std::vector<double> values;
  for (const Vec3& p : points) values.insert(values.end(), {p.x, p.y, p.z});
  return doubles(values);
}

double horizontalDistance(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

Variant number(double value) { return Variant(value); }
Variant point(const Vec3& p) { return Variant(Array::ofDoubles({p.x, p.y, p.z})); }

Translator::Translator(const TranslatorSettings& settings, const ToolTable& tools,
                       const Stock& stock, CallTarget& target)
    : settings_(settings), tools_(tools), stock_(stock), target_(target) {}

void Translator::warn(int line, const std::string& kind, const std::string& message, int step) {
  warnings_.push_back({line, kind, message, step});
}

bool Translator::finish() {
  const bool ok = finishEndDisc(nullptr);
  for (const auto& [name, seen] : unsupported_) {
    warn(seen.first, "unsupported",
         name + " has no counterpart in the simulation and was left out (" +
             std::to_string(seen.second) + (seen.second == 1 ? " time)" : " times)"));
  }
  unsupported_.clear();
  return ok;
}

bool Translator::apply(const MachineEvent& event) {
  if (!finishEndDisc(&event)) return false;
  if (onEvent_) onEvent_(event);
  // Only a move may go on from where a sweep ended.
  if (!std::holds_alternative<Move>(event)) sweptTo_.reset();
  if (const auto* change = std::get_if<ToolChange>(&event)) return toolChange(*change);
  if (const auto* unsupported = std::get_if<Unsupported>(&event)) {
    auto [at, fresh] = unsupported_.try_emplace(unsupported->name, unsupported->line, 0);
    ++at->second.second;
    return true;
  }
  return move(std::get<Move>(event));
}

// --- tools ---------------------------------------------------------------------------------------

bool Translator::toolChange(const ToolChange& change) {
  if (!change.known) return true;  // an empty spindle: the last tool stays in the drawing
  const Tool* tool = tools_.find(change.tool);
  if (!tool) return true;
  ++toolChanges_;
  tool_ = tool;
  toolMade_ = false;
  return ensureTool(change.line, position_);
}

bool Translator::ensureTool(int line, const Vec3& at) {
  if (toolMade_) return true;
  if (!tool_) {
    tool_ = tools_.startingTool();
    if (!tool_) throw std::invalid_argument("the tool table holds no tool");
  }
  toolMade_ = true;
  return settings_.lathe ? makeLatheTool(line, *tool_, at) : makeMillTool(line, *tool_, at);
}

bool Translator::makeMillTool(int line, const Tool& tool, const Vec3& at) {
  toolLength_ = tool.cuttingLength.value_or(stock_.box[5] - stock_.box[2] + kLengthAboveStock);
  Variant solid;
  return target_.call(
             line, calls::kMakeToolMill,
             {point(at), number(tool.diameter), number(toolLength_), number(tool.cornerRadius)},
             &solid) &&
         target_.keepTool(line, solid);
}

std::vector<Variant> Translator::latheInsertArgs() const {
  const LatheInsertDescription& insert = *insert_;
  return {integer(insert.numPoints), integer(insert.numRad), doubles(insert.toolPoints),
          doubles(insert.toolRadii)};
}

bool Translator::makeLatheTool(int line, const Tool& tool, const Vec3& at) {
  insert_ = std::make_shared<const LatheInsertDescription>(latheInsertOf(tool));
  Variant solid;
  return target_.call(line, calls::kMakeToolLathe, latheInsertArgs(), &solid) &&
         target_.keepTool(line, solid) && moveTool(line, latheDrawingPoint(at));
}

// --- moves ---------------------------------------------------------------------------------------

bool Translator::move(const Move& m) {
  ++moves_;
  position_ = m.to;
  if (m.synchronised) {
    sweptTo_.reset();
    warnAbout(m.line, "a threading move (synchronised with the spindle) is not simulated");
    return true;
  }
  warnOfOtherRotaryAxes(m);
  const std::optional<Vec3> sweptTo = sweptTo_;
  sweptTo_.reset();
  // A program without a tool change gets its tool here, before the move's calls begin.
  if (!ensureTool(m.line, m.from) || !beginMove(m.line)) return false;
  const bool turns = m.aTo != m.aFrom;
  // A rapid cuts nothing, so it may turn all at once; so may a lathe's part, round its own axis.
  if (turns && m.kind != MoveKind::Rapid && !settings_.lathe) return rotaryFeed(m) && endMove(m.line);
  if (turns) {
    if (!turnPart(m.line, m.aTo - m.aFrom)) return false;
  } else if (m.kind != MoveKind::Rapid) {
    sweptTo_ = sweptTo;
  }
  bool ok = true;
  if (settings_.lathe) {
    if (m.kind == MoveKind::Arc)
      ok = latheArc(m);
    else if (m.kind == MoveKind::Rapid)
      ok = moveTool(m.line, latheDrawingPoint(m.to));
    else
      ok = latheFeed(m.line, m.from, m.to);
  } else {
    switch (m.kind) {
      case MoveKind::Rapid:
        ok = rapid(m);
        break;
      case MoveKind::Feed:
      case MoveKind::Probe:
        ok = feed(m.line, m.from, m.to) && moveTool(m.line, m.to);
        break;
      case MoveKind::Arc:
        ok = arc(m);
        break;
    }
  }
  return ok && endMove(m.line);
}

bool Translator::beginMove(int line) {
  return settings_.keepConstruction || target_.beginMove(line);
}

bool Translator::endMove(int line) { return settings_.keepConstruction || target_.cleanUp(line); }

bool Translator::turnPart(int line, double degrees) {
  if (stock_.kind == Stock::Kind::None) return true;  // no part to turn (the component refuses an empty one)
  if (!rotaryGroup_) {
    if (!target_.makeRotaryGroup(line)) return false;
    rotaryGroup_ = true;
  }
  return target_.call(line, calls::kRotateAxis, {integer(1), number(degrees)});
}

bool Translator::stepCut(int line, const Vec3& from, const Vec3& to) {
  if (horizontalDistance(from, to) > kNoLength) return feed(line, from, to);
  if (tool_->cornerRadius <= 0) return plunge(line, from.z <= to.z ? from : to);
  return sweep(line, from, to);  // the host's vertical sweep stands the body at the lower end
}

bool Translator::moveTool(int line, const Vec3& to) {
  return target_.call(line, calls::kMoveTool, {number(to.x), number(to.y), number(to.z)});
}

void Translator::checkDepth(int line, double tipZ) {
  if (!tool_ || !tool_->cuttingLength || line == lastDepthWarningLine_ || stock_.kind == Stock::Kind::None) return;
  const double depth = stock_.top() - tipZ;
  if (depth <= *tool_->cuttingLength + kNoLength) return;
  lastDepthWarningLine_ = line;
  warn(line, "tool_shorter_than_cut",
       "T" + std::to_string(tool_->number) + " cuts " + mm(depth) + " below the stock top with " +
           mm(*tool_->cuttingLength) + " of cutting length");
}

// --- milling -------------------------------------------------------------------------------------

bool Translator::rapid(const Move& m) {
  const double radius = tool_->diameter / 2;
  const double low = std::min(m.from.z, m.to.z);
  const auto b = stockEnvelope();  // a turned part reaches beyond the box it started as
  const bool nearStock = stock_.kind != Stock::Kind::None && low < b[5] - kNoLength &&
                         std::max(m.from.x, m.to.x) + radius > b[0] &&
                         std::min(m.from.x, m.to.x) - radius < b[3] &&
                         std::max(m.from.y, m.to.y) + radius > b[1] &&
                         std::min(m.from.y, m.to.y) - radius < b[4];
  if (nearStock) {
    const double height = std::abs(m.to.z - m.from.z) + toolLength_;
    std::vector<Vec3> outline;
    if (horizontalDistance(m.from, m.to) > kNoLength) {
      const auto slot = slotOutline(m.from, m.to, radius);
      outline.assign(slot.begin(), slot.end());
    }
    const std::optional<bool> hit = target_.meetsStock(m.line, outline, m.to, radius, low, height);
    if (!hit) return false;
    // The MoveTool that follows is the call that warned.
    if (*hit) warn(m.line, "rapid_into_stock", "a rapid move runs the tool into the stock", target_.nextStep());
  }
  return moveTool(m.line, m.to);
}

bool Translator::feed(int line, const Vec3& from, const Vec3& to) {
  const bool flat = tool_->cornerRadius <= 0;
  if (horizontalDistance(from, to) <= kNoLength) {
    if (to.z >= from.z - kNoLength) return true;  // climbing in its own hole
    return flat ? plunge(line, to) : sweep(line, from, to);
  }
  if (std::abs(to.z - from.z) <= kNoLength) {
    const Vec3 end{to.x, to.y, from.z};
    return flat ? slotCut(line, from, end) : sweep(line, from, end);
  }
  const bool bullNose = !flat && tool_->cornerRadius < tool_->diameter / 2;
  if (!bullNose) return sweep(line, from, to);
  // A bull nose at a slant has a silhouette on its corner that no plane holds: horizontal steps,
  // each at its lower end, remove at least what the tool does and at most a step's height more.
  for (const RampStep& step : rampSteps(from, to, settings_.rampStep))
    if (!sweep(line, step.from, step.to)) return false;
  return true;
}

bool Translator::plunge(int line, const Vec3& to) {
  checkDepth(line, to.z);
  return target_.call(
      line, calls::kDrillPath,
      {number(to.x), number(to.y), number(to.z), number(toolLength_), number(tool_->diameter / 2)});
}

bool Translator::slotCut(int line, const Vec3& from, const Vec3& to) {
  checkDepth(line, from.z);
  const auto p = slotOutline(from, to, tool_->diameter / 2);
  return target_.call(
      line, calls::kToolExtrudeLine,
      {point(p[0]), point(p[1]), point(p[2]), point(p[3]), point(p[4]), number(from.z)});
}

ToolCut Translator::toolCut(const Vec3& from) const {
  ToolCut cut;
  cut.diameter = tool_->diameter;
  cut.cornerRadius = tool_->cornerRadius;
  cut.length = toolLength_;
  cut.from = from;
  cut.afterCut = sweptTo_ && distance(*sweptTo_, from) <= kNoLength;
  return cut;
}

bool Translator::clearOfStock(const Vec3& low, const Vec3& high) const {
  if (stock_.kind == Stock::Kind::None) return true;
  if (stock_.kind == Stock::Kind::Cylinder) return false;
  const auto b = stockEnvelope();
  const double r = tool_->diameter / 2;
  return low.z >= b[5] - kNoLength || high.x + r <= b[0] || low.x - r >= b[3] ||
         high.y + r <= b[1] || low.y - r >= b[4];
}

Vec3 Translator::enteringStock(const Vec3& from, const Vec3& to) const {
  if (stock_.kind == Stock::Kind::Cylinder) return from;
  const double top = stockEnvelope()[5];
  if (from.z <= top + kNoLength || to.z >= top - kNoLength) return from;
  Vec3 entry = from + ((from.z - top) / (from.z - to.z)) * (to - from);
  entry.z = top;
  return entry;
}

bool Translator::sweep(int line, const Vec3& from, const Vec3& to) {
  // The stock never grows, so a sweep clear of its box cuts nothing.
  if (clearOfStock({std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)},
                   {std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)})) {
    sweptTo_.reset();
    return true;
  }
  checkDepth(line, std::min(from.z, to.z));
  ToolCut cut = toolCut(enteringStock(from, to));
  cut.to = to;
  cut.topClear = std::min(from.z, to.z) + toolLength_ >= stockEnvelope()[5];
  if (!target_.cut(line, cut)) return false;
  sweptTo_ = to;
  return true;
}

bool Translator::arcSweep(const Move& m) {
  if (m.arc.startRadius <= kNoLength)
    throw std::invalid_argument("an arc whose start is on its axis");
  const double R = std::max(m.arc.startRadius, m.arc.endRadius);
  if (clearOfStock({m.arc.centre.x - R, m.arc.centre.y - R, m.from.z},
                   {m.arc.centre.x + R, m.arc.centre.y + R, m.from.z})) {
    sweptTo_.reset();
    return moveTool(m.line, m.to);
  }
  checkDepth(m.line, m.from.z);
  ToolCut cut = toolCut(m.from);
  cut.arc = true;
  cut.centre = {m.arc.centre.x, m.arc.centre.y, m.from.z};
  cut.to = {m.to.x, m.to.y, m.from.z};
  cut.sweep = m.arc.normal.z > 0 ? m.arc.sweep : -m.arc.sweep;
  if (!target_.cut(m.line, cut)) return false;
  sweptTo_ = cut.to;
  return moveTool(m.line, m.to);
}

bool Translator::arc(const Move& m) {
  const bool horizontal =
      std::abs(std::abs(m.arc.normal.z) - 1) < 1e-12 && std::abs(m.arc.rise) <= kNoLength;
  if (!horizontal) return chords(m);
  if (tool_->cornerRadius > 0) return arcSweep(m);
  if (std::abs(m.arc.sweep) >= kTwoPi - 1e-9) return fullCircle(m);
  return revolvedArc(m);
}

bool Translator::fullCircle(const Move& m) {
  checkDepth(m.line, m.from.z);
  const Vec3 centre{m.arc.centre.x, m.arc.centre.y, m.from.z};
  // The full-circle case reads neither the outline nor the sweep's sign; the ring covers every
  // turn.
  if (!target_.call(m.line, calls::kToolRevolveArc,
                    {point(centre), point(centre), point(centre), point(centre), point(centre),
                     number(0.0), point(m.from), number(tool_->diameter)}))
    return false;
  return moveTool(m.line, m.to);
}

bool Translator::revolvedArc(const Move& m) {
  checkDepth(m.line, m.from.z);
  const double radius = tool_->diameter / 2;
  const double turn = m.arc.normal.z > 0 ? m.arc.sweep : -m.arc.sweep;
  // The revolution starts a hair before the arc, so that its start face crosses the end face of
  // the cut before it instead of lying in the same plane, which the kernel's Boolean takes badly.
  // A host sweep that ended here has cut the tool's whole body here, and reaching back would only
  // stand the start face a hair off that body's axis, beside the sweep's slanted faces: there
  // Open CASCADE lost the cut of a ramp into an arc in one placement in five. Such an arc starts
  // at its start.
  const bool afterSweep = sweptTo_ && distance(*sweptTo_, m.from) <= kNoLength;
  const double overlap = afterSweep ? 0.0 : kArcOverlap;
  const double back = turn > 0 ? -overlap : overlap;
  const Vec3 s = m.from - m.arc.centre;
  const Vec3 start = m.arc.centre + Vec3{s.x * std::cos(back) - s.y * std::sin(back),
                                         s.x * std::sin(back) + s.y * std::cos(back), s.z};
  const auto outline = revolveArcOutline(m.arc.centre, start, radius, toolLength_);
  const Vec3 end{m.to.x, m.to.y, m.from.z};
  const double sweep = revolveArcSweep(turn - back);
  if (!target_.call(m.line, calls::kToolRevolveArc,
                    {point(m.arc.centre), point(outline[0]), point(outline[1]), point(outline[2]),
                     point(outline[3]), number(sweep), point(end), number(tool_->diameter)}))
    return false;
  // The revolution stops square at the end; the tool's own disc there finishes it, unless the next
  // cut goes on from there at the same height (its start covers the disc's front half).
  endDisc_ = EndDisc{m.line, end};
  return true;
}

bool Translator::finishEndDisc(const MachineEvent* next) {
  if (!endDisc_) return true;
  const EndDisc disc = *endDisc_;
  if (const Move* m = next ? std::get_if<Move>(next) : nullptr) {
    const bool fromThere = distance(m->from, disc.at) <= kNoLength && m->aTo == m->aFrom;
    const bool horizontalCut =
        (m->kind == MoveKind::Feed && std::abs(m->to.z - m->from.z) <= kNoLength &&
         horizontalDistance(m->from, m->to) > kNoLength) ||
        (m->kind == MoveKind::Arc && std::abs(m->arc.rise) <= kNoLength &&
         std::abs(std::abs(m->arc.normal.z) - 1) < 1e-12);
    if (fromThere && horizontalCut) {
      endDisc_.reset();
      return true;
    }
  }
  if (next && std::holds_alternative<Unsupported>(*next))
    return true;  // nothing cut: wait for a move
  endDisc_.reset();
  return beginMove(disc.line) &&
         target_.call(disc.line, calls::kDrillPath,
                      {number(disc.at.x), number(disc.at.y), number(disc.at.z), number(toolLength_),
                       number(tool_->diameter / 2)}) &&
         endMove(disc.line);
}

bool Translator::chords(const Move& m) {
  Vec3 from = m.from;
  for (const Vec3& to : arcChords(m.from, m.to, m.arc, settings_.tolerance)) {
    if (!feed(m.line, from, to)) return false;
    from = to;
  }
  return moveTool(m.line, m.to);
}

// --- turning -------------------------------------------------------------------------------------

bool Translator::latheFeed(int line, const Vec3& machineFrom, const Vec3& machineTo) {
  const Vec3 from = latheDrawingPoint(machineFrom), to = latheDrawingPoint(machineTo);
  const bool afterCut = sweptTo_ && distance(*sweptTo_, machineFrom) <= kNoLength;
  sweptTo_ = machineTo;
  if (!insert_->round()) return outlineFeed(line, from, to, afterCut);
  const double nose = insert_->cornerRadius;
  // A band wholly on or below the spindle axis removes nothing (LatheLine would raise it onto the
  // axis, where it has no area).
  if (horizontalDistance(from, to) <= kNoLength || std::max(from.y, to.y) + nose <= 1e-6)
    return moveTool(line, to);
  // A feed from where no cut ended (after a rapid, say) has the insert standing at its start too.
  if (!afterCut && !latheInsertAt(line, from, from)) return false;
  std::vector<Variant> args = latheInsertArgs();
  // Exact: the kernel cuts turned profiles in the plane, where tangent bands and discs are no trouble.
  const std::array<Vec3, 5> band = slotOutline(from, to, nose);
  const std::vector<Vec3> above = partAboveAxis({band.begin(), band.end()});
  // The band may lie below the axis where only its end discs reach above it.
  if (above.empty()) return moveTool(line, to);
  args.push_back(outlineOf(above));
  args.push_back(point(from));
  args.push_back(point(to));
  args.push_back(doubles(insert_->extent));
  // LatheLine stands the insert at the end only where its disc lies wholly above the axis.
  return target_.call(line, calls::kLatheLine, std::move(args)) && (!acrossTheAxis(to) || turnedDisc(line, to));
}

bool Translator::acrossTheAxis(const Vec3& at) const {
  const double nose = insert_->cornerRadius;
  return insert_->round() && at.y <= nose && at.y > -nose + kNoLength;
}

bool Translator::turnedDisc(int line, const Vec3& at) {
  ToolCut cut;
  cut.turned = true;
  cut.diameter = 2 * insert_->cornerRadius;
  cut.from = cut.to = at;
  return target_.cut(line, cut);
}

bool Translator::outlineFeed(int line, const Vec3& from, const Vec3& to, bool afterCut) {
  if (horizontalDistance(from, to) <= kNoLength) return moveTool(line, to);
  // The insert at the start (cut where the last move ended, or here when it ended no cut), the band
  // and the insert at the end make what it sweeps.
  if (!afterCut && !latheInsertAt(line, from, from)) return false;
  const std::vector<Vec3> band = insertSweepBand(*insert_, from, to);
  // LatheLine cuts the insert at its end only when the reference point is above the axis.
  const bool insertLeft = to.y <= 0 && to.y + insert_->top() > 1e-6;
  if (band.empty()) {
    if (insertLeft && !latheInsertAt(line, from, to)) return false;
    return moveTool(line, to);
  }
  std::vector<Variant> args = latheInsertArgs();
  args.push_back(outlineOf(band));
  args.push_back(point(from));
  args.push_back(point(to));
  args.push_back(doubles(insert_->extent));
  if (!target_.call(line, calls::kLatheLine, std::move(args))) return false;
  return !insertLeft || latheInsertAt(line, from, to);
}

bool Translator::latheInsertAt(int line, const Vec3& from, const Vec3& to) {
  // The component's insert cut leaves a disc across the axis out: the host revolves its part above.
  if (acrossTheAxis(to)) return turnedDisc(line, to);
  std::vector<Variant> args = latheInsertArgs();
  args.push_back(point(from));
  args.push_back(point(to));
  args.push_back(doubles(insert_->extent));
  return target_.call(line, calls::kLatheInsert, std::move(args));
}

bool Translator::latheArc(const Move& m) {
  const double nose = insert_->cornerRadius;
  const bool inPlane =
      std::abs(std::abs(m.arc.normal.y) - 1) < 1e-12 && std::abs(m.arc.rise) <= kNoLength;
  const double radius = std::min(m.arc.startRadius, m.arc.endRadius);
  const std::vector<Vec3> path = arcChords(m.from, m.to, m.arc, settings_.tolerance);
  // A band that reaches below the spindle axis is no profile LatheArc can revolve: in chords,
  // LatheLine raises each band onto the axis. (Machine X is the radius.)
  bool belowAxis = m.from.x - nose < 1e-6;
  for (const Vec3& p : path) belowAxis = belowAxis || p.x - nose < 1e-6;
  // An outline insert's arc is cut in chords too: LatheArc's band is a round nose's.
  if (!insert_->round() || !inPlane || belowAxis || radius <= nose + kNoLength ||
      std::abs(m.arc.sweep) >= kTwoPi - 1e-9) {
    Vec3 from = m.from;
    for (const Vec3& to : path) {
      if (!latheFeed(m.line, from, to)) return false;
      from = to;
    }
    return true;
  }
  const bool afterCut = sweptTo_ && distance(*sweptTo_, m.from) <= kNoLength;
  sweptTo_ = m.to;
  if (!afterCut && !latheInsertAt(m.line, latheDrawingPoint(m.from), latheDrawingPoint(m.from))) return false;
  // Machine Y, the arc's normal, is the drawing's Z: the turn keeps its sense.
  const double sweep = m.arc.normal.y > 0 ? m.arc.sweep : -m.arc.sweep;
  const Vec3 from = latheDrawingPoint(m.from), to = latheDrawingPoint(m.to);
  const LatheArcBand band = latheArcBand(latheDrawingPoint(m.arc.centre), from, sweep, nose);
  auto arcVariant = [](const std::array<double, 5>& a) { return doubles({a.begin(), a.end()}); };
  if (!target_.call(
          m.line, calls::kLatheArc,
          {arcVariant(band.inner), arcVariant(band.outer), Variant(), Variant(), point(to)}))
    return false;
  // The band stops square at the end: the insert's own disc there finishes it.
  return latheInsertAt(m.line, from, to);
}

}  // namespace gcode
