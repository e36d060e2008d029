#include "bench/adaptive_program.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace bench {
namespace {

// Writes the program as a post does: three decimals, only the words that change (motion mode,
// axes, feed), an N word a line. Counts the moves and stops taking them when the budget is spent,
// keeping one for the closing retract.
class Post {
 public:
  Post(const AdaptiveSettings& settings, AdaptiveProgram& program)
      : settings_(settings), program_(program), budget_(settings.moves - 1) {}

  bool full() const { return program_.moves >= budget_; }

  void line(const std::string& text) {
    if (settings_.lineNumbers && text != "%") {
      lineNumber_ += 10;
      program_.text += "N" + std::to_string(lineNumber_) + " ";
    }
    program_.text += text;
    program_.text += '\n';
    ++lines_;
  }

  // A move to the given axes (the others stay); false once the budget is spent. A move that
  // changes nothing at the printed precision is not written.
  bool rapid(std::optional<double> x, std::optional<double> y, std::optional<double> z) {
    return move(0, x, y, z, std::nullopt);
  }
  bool feed(std::optional<double> x, std::optional<double> y, std::optional<double> z, double f) {
    return move(1, x, y, z, f);
  }

  // "G43 Z.. H1": the tool length offset taken with the rapid down to the clearance plane.
  void approach(double z) {
    if (full()) return;
    z_ = rounded(z);
    line("G43 Z" + number(*z_) + " H1");
    program_.moveLines.push_back(lines_);
    ++program_.moves;
    ++program_.rapids;
  }

  // The closing retract, then the footer.
  void finish() {
    ++budget_;
    rapid(std::nullopt, std::nullopt, settings_.clearance);
    line("M9");
    line("M5");
    line("G49");
    line("M30");
    line("%");
  }

 private:
  static long rounded(double v) { return std::lround(v * 1000.0); }
  static std::string number(long thousandths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(thousandths) / 1000.0);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
  }

  bool move(int mode, std::optional<double> x, std::optional<double> y, std::optional<double> z,
            std::optional<double> f) {
    if (full()) return false;
    std::string words;
    auto axis = [&](char name, std::optional<double> value, std::optional<long>& last) {
      if (!value || (last && *last == rounded(*value))) return false;
      last = rounded(*value);
      words += ' ';
      words += name;
      words += number(*last);
      return true;
    };
    const bool movesXY = axis('X', x, x_) | axis('Y', y, y_);
    const bool movesZ = axis('Z', z, z_);
    if (!movesXY && !movesZ) return true;
    std::string text = mode == mode_ ? "" : (mode ? "G1" : "G0");
    mode_ = mode;
    text += words;
    if (f && (!f_ || rounded(*f) != *f_)) {
      f_ = rounded(*f);
      text += " F" + number(*f_);
    }
    if (text.front() == ' ') text.erase(0, 1);
    line(text);
    program_.moveLines.push_back(lines_);
    ++program_.moves;
    if (mode == 0)
      ++program_.rapids;
    else if (movesXY)
      ++program_.cuts;
    else
      ++program_.plunges;
    return true;
  }

  const AdaptiveSettings& settings_;
  AdaptiveProgram& program_;
  int budget_;
  int lineNumber_ = 0;
  int lines_ = 0;
  int mode_ = -1;
  std::optional<long> x_, y_, z_, f_;
};

void check(const AdaptiveSettings& s) {
  if (s.moves < 1 || s.toolDiameter <= 0 || s.loopRadius <= 0 || s.segmentsPerLoop < 3 ||
      s.step <= 0 || s.passSpacing <= 0 || s.microLift <= 0 || s.feed <= 0 || s.plungeFeed <= 0 ||
      s.depths.empty())
    throw std::invalid_argument("adaptive clearing: a count or length is not positive");
  if (s.pocket[0] < s.stock[0] || s.pocket[1] < s.stock[1] || s.pocket[2] > s.stock[3] ||
      s.pocket[3] > s.stock[4] || s.clearance <= s.stock[5] || s.feedPlane <= s.stock[5])
    throw std::invalid_argument("adaptive clearing: the pocket or the planes leave the stock");
}

void header(Post& post, const AdaptiveSettings& s, const char* operation) {
  char text[160];
  post.line("%");
  std::snprintf(text, sizeof text, "(%s - POCKET %g X %g)", operation, s.pocket[2] - s.pocket[0],
                s.pocket[3] - s.pocket[1]);
  post.line(text);
  std::snprintf(text, sizeof text, "(T1 D=%g CR=0 - FLAT END MILL)", s.toolDiameter);
  post.line(text);
  post.line("G21 G90 G94 G17 G40 G49 G80");
  post.line("T1 M6");
  std::snprintf(text, sizeof text, "S%g M3", s.spindle);
  post.line(text);
  post.line("G54");
}

// Retract, rapid over to (x, y), come down to the feed plane and plunge to `z`.
bool enter(Post& post, const AdaptiveSettings& s, double x, double y, double z) {
  return post.rapid(std::nullopt, std::nullopt, s.clearance) && post.rapid(x, y, std::nullopt) &&
         post.rapid(std::nullopt, std::nullopt, s.feedPlane) &&
         post.feed(std::nullopt, std::nullopt, z, s.plungeFeed);
}

// Evenly spaced values from a to b at most `most` apart, or a alone when they meet.
std::vector<double> evenly(double a, double b, double most) {
  if (b - a < 1e-9) return {a};
  const int intervals = static_cast<int>(std::ceil((b - a) / most - 1e-9));
  std::vector<double> values;
  for (int i = 0; i <= intervals; ++i) values.push_back(a + (b - a) * i / intervals);
  return values;
}

double segmentLength(const AdaptiveSettings& s) {
  return 2 * s.loopRadius * std::sin(std::numbers::pi / s.segmentsPerLoop);
}

}  // namespace

AdaptiveProgram adaptiveClearing(const AdaptiveSettings& s) {
  check(s);
  // The loop's outer edge reaches loopRadius + the tool radius from its centre: that far in from
  // the pocket's walls the centres stay.
  const double inset = s.toolDiameter / 2 + s.loopRadius;
  const double x0 = s.pocket[0] + inset, x1 = s.pocket[2] - inset;
  if (x1 < x0 || s.pocket[3] - s.pocket[1] < 2 * inset)
    throw std::invalid_argument("adaptive clearing: the pocket is too small for one loop");
  std::vector<double> centres;  // along a pass: `step` apart, the last one at the far end
  for (double x = x0; x < x1 - 1e-9; x += s.step) centres.push_back(x);
  centres.push_back(x1);
  const std::vector<double> passes =
      evenly(s.pocket[1] + inset, s.pocket[3] - inset, s.passSpacing);

  AdaptiveProgram program;
  Post post(s, program);
  header(post, s, "ADAPTIVE CLEARING");
  // Each loop starts and ends at the back of its circle; the next loop's start lies inside the
  // circle just cut, so the lifted rapid there and the feed back down cross no material.
  auto loopPoint = [&](double cx, double cy, int i) {
    const double a = std::numbers::pi + 2 * std::numbers::pi * i / s.segmentsPerLoop;
    return std::array<double, 2>{cx + s.loopRadius * std::cos(a), cy + s.loopRadius * std::sin(a)};
  };
  const auto first = loopPoint(centres.front(), passes.front(), 0);
  post.rapid(first[0], first[1], std::nullopt);
  post.approach(s.clearance);
  post.line("M8");
  bool more = true;
  for (std::size_t level = 0; more && level < s.depths.size(); ++level) {
    const double z = s.depths[level];
    for (std::size_t pass = 0; more && pass < passes.size(); ++pass) {
      const double y = passes[pass];
      const auto start = loopPoint(centres.front(), y, 0);
      more = enter(post, s, start[0], start[1], z);
      for (std::size_t k = 0; more && k < centres.size(); ++k) {
        if (k > 0) {
          const auto next = loopPoint(centres[k], y, 0);
          more = post.rapid(std::nullopt, std::nullopt, z + s.microLift) &&
                 post.rapid(next[0], next[1], std::nullopt) &&
                 post.feed(std::nullopt, std::nullopt, z, s.plungeFeed);
        }
        for (int i = 1; more && i <= s.segmentsPerLoop; ++i) {
          const auto p = loopPoint(centres[k], y, i);
          more = post.feed(p[0], p[1], std::nullopt, s.feed);
        }
      }
    }
  }
  post.finish();
  return program;
}

AdaptiveProgram straightZigzag(const AdaptiveSettings& s) {
  check(s);
  const double radius = s.toolDiameter / 2, piece = segmentLength(s);
  const double x0 = s.pocket[0] + radius, x1 = s.pocket[2] - radius;
  const std::vector<double> rows = evenly(s.pocket[1] + radius, s.pocket[3] - radius, 4.0);
  const int pieces = std::max(1, static_cast<int>(std::ceil((x1 - x0) / piece - 1e-9)));
  std::vector<double> levels = s.depths;
  for (double z = levels.back() - 3; z > s.stock[2] + 1e-9; z -= 3) levels.push_back(z);

  AdaptiveProgram program;
  Post post(s, program);
  header(post, s, "STRAIGHT ZIGZAG");
  post.rapid(x0, rows.front(), std::nullopt);
  post.approach(s.clearance);
  post.line("M8");
  bool more = true;
  for (std::size_t level = 0; more && level < levels.size(); ++level) {
    const double z = levels[level];
    more = enter(post, s, x0, rows.front(), z);
    for (std::size_t row = 0; more && row < rows.size(); ++row) {
      const bool forward = row % 2 == 0;
      for (int i = 1; more && i <= pieces; ++i) {
        const double t = static_cast<double>(i) / pieces;
        more = post.feed(forward ? x0 + t * (x1 - x0) : x1 - t * (x1 - x0), rows[row], std::nullopt,
                         s.feed);
      }
      if (row + 1 == rows.size()) break;
      // Over to the next row at the row's end, in pieces no longer than the row's.
      const double across = rows[row + 1] - rows[row];
      const int steps = std::max(1, static_cast<int>(std::ceil(across / piece - 1e-9)));
      for (int i = 1; more && i <= steps; ++i)
        more = post.feed(forward ? x1 : x0, rows[row] + across * i / steps, std::nullopt, s.feed);
    }
  }
  post.finish();
  return program;
}

std::string adaptiveToolTable(const AdaptiveSettings& s) {
  char text[96];
  std::snprintf(text, sizeof text, "T1 P1 D%.3f Z0 ;flat end mill length=%g\n", s.toolDiameter,
                s.stock[5] - s.stock[2]);
  return text;
}

}  // namespace bench
