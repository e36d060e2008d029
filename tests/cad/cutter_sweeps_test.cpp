// Each sweep is measured against a figure worked out by hand: a convex body K moved along a segment
// of length s sweeps V(K) + s x (the area of K's shadow along the segment), and a section of area A
// revolved at radius R through an angle t sweeps t x A x R (Pappus). The profiles are integrated in
// closed pieces or by Simpson's rule on 20,000 steps, never by the CAD.

#include <gtest/gtest.h>

#include <BRepCheck_Analyzer.hxx>
#include <cmath>
#include <functional>
#include <numbers>

#include "automation/fault_injector.h"
#include "embedded_cad/host.h"
// Open CASCADE's Handle macro would rename the facade's Handle class.
#undef Handle
#include "cad/cutter_sweeps.h"

namespace {

namespace host = embedded_cad::host;
using cad::Cutter;
using cad::Point3;
constexpr double kPi = std::numbers::pi;

double simpson(const std::function<double(double)>& f, double a, double b) {
  const int n = 20000;
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += f(a + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3;
}

// The cutter's half width at height y above its tip.
double halfWidth(const Cutter& c, double y) {
  if (y >= c.cornerRadius) return c.radius;
  const double dy = c.cornerRadius - y;
  return c.radius - c.cornerRadius +
         std::sqrt(std::max(0.0, c.cornerRadius * c.cornerRadius - dy * dy));
}

double bodyVolume(const Cutter& c) {
  // The corner in closed form: the square of the corner less its quarter circle, revolved.
  auto disc = [&](double y) { return kPi * halfWidth(c, y) * halfWidth(c, y); };
  return simpson(disc, 0, c.cornerRadius) + kPi * c.radius * c.radius * (c.length - c.cornerRadius);
}

double sectionArea(const Cutter& c) {
  return simpson([&](double y) { return 2 * halfWidth(c, y); }, 0, c.cornerRadius) +
         2 * c.radius * (c.length - c.cornerRadius);
}

class CutterSweepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registerApplicationClass();
    application_ = host::makeApplication();
    document_ = host::addDocument(*application_);
    modelSpace_ = cad::Application::attachRunning().activeDocument().modelSpace();
  }
  void TearDown() override { host::unregisterApplicationClass(); }

  // The volume of `solid`, which must be the only entity left, and valid.
  double volumeOf(const cad::Solid3d& solid) {
    const auto entities = host::listEntities(*document_);
    EXPECT_EQ(entities.size(), 1u) << "construction entities were left in the drawing";
    EXPECT_TRUE(BRepCheck_Analyzer(host::entityShape(solid.object().requireObject())).IsValid());
    return entities.empty() ? 0 : entities.back().volume.value_or(0);
  }

  std::shared_ptr<embedded_cad::Application> application_;
  std::shared_ptr<embedded_cad::Document> document_;
  cad::ModelSpace modelSpace_;
};

struct StraightCase {
  const char* name;
  Cutter cutter;
  Point3 from, to;
};

// A ball or flat end mill's shadow along a move at elevation a: the shank's rectangle 2r x h cos a,
// and at each end of it half an ellipse of the rim (r, r sin a) or, below a ball, half its disc.
double straightFigure(const StraightCase& c) {
  const double dx = c.to.x - c.from.x, dy = c.to.y - c.from.y, dz = c.to.z - c.from.z;
  const double s = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double sinA = std::abs(dz) / s, cosA = std::hypot(dx, dy) / s;
  const double r = c.cutter.radius, shank = c.cutter.length - c.cutter.cornerRadius;
  const double rim = kPi * r * r / 2 * sinA;
  const bool ball = c.cutter.cornerRadius == r;
  const bool bull = !ball && c.cutter.cornerRadius > 0;
  double shadow = 2 * r * shank * cosA + rim + (ball ? kPi * r * r / 2 : rim);
  if (bull) shadow = sectionArea(c.cutter);  // along XY only
  return bodyVolume(c.cutter) + s * shadow;
}

TEST_F(CutterSweepsTest, StraightSweepsHaveTheVolumeOfTheBodyAndItsShadow) {
  const StraightCase cases[] = {
      {"ball ramp down", {5, 5, 40}, {0, 0, 0}, {30, 0, -5}},
      {"ball ramp up, skew", {3, 3, 20}, {1, 2, -4}, {-9, 14, -1}},
      {"ball along XY", {5, 5, 30}, {0, 0, -2}, {50, 0, -2}},
      {"small ball along Y", {3, 3, 25}, {0, 0, -2}, {0, 40, -2}},
      {"flat ramp", {3, 0, 20}, {0, 0, 0}, {20, 10, -6}},
      {"flat steep ramp", {3, 0, 20}, {0, 0, 0}, {1, 0, -6}},
      {"bull along XY", {5, 1, 30}, {0, 0, -2}, {30, 20, -2}},
  };
  for (const cad::Ends ends : {cad::Ends::Whole, cad::Ends::Halves}) {
    for (const StraightCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (ends == cad::Ends::Halves ? ", half bodies" : ""));
      const cad::Solid3d sweep =
          cad::addStraightSweep(modelSpace_, c.cutter, c.from, c.to, true, true, ends);
      EXPECT_NEAR(volumeOf(sweep), straightFigure(c), 1e-6 * straightFigure(c));
      sweep.erase();
    }
  }
}

TEST_F(CutterSweepsTest, PlungesAreTheBodyLengthened) {
  const Cutter bull{5, 2, 30};
  const cad::Solid3d sweep = cad::addStraightSweep(modelSpace_, bull, {1, 1, 0}, {1, 1, -7});
  const double figure = bodyVolume(bull) + kPi * 25 * 7;
  EXPECT_NEAR(volumeOf(sweep), figure, 1e-6 * figure);
}

// A move all but vertical, run h across for a drop or climb D, made as a plunge and a step across
// at the lower end: the bodies at both ends standing level there, the taller lengthened by D, and
// the section between them. Slice by slice that is the stadium of the cutter's half width w and
// length h up to the cutter's length, the disc of radius r above: V = V(K) + pi r^2 D + h x the
// section's area.
double plungeAndStepFigure(const StraightCase& c) {
  const double r = c.cutter.radius;
  const double h = std::hypot(c.to.x - c.from.x, c.to.y - c.from.y), drop = std::abs(c.to.z - c.from.z);
  return bodyVolume(c.cutter) + kPi * r * r * drop + h * sectionArea(c.cutter);
}

TEST_F(CutterSweepsTest, APlungeAndAStepHasTheStadiumsVolumeAndStaysNearTheLine) {
  const StraightCase cases[] = {
      {"ball down at a skew", {5, 5, 40}, {1, 2, 0}, {1.006, 2.005, -20}},
      {"flat climbing", {3, 0, 20}, {0, 0, -12}, {0, 0.009, 0}},
  };
  for (const StraightCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cad::allButAPlunge(c.from, c.to));
    const cad::Solid3d sweep = cad::addPlungeAndStep(modelSpace_, c.cutter, c.from, c.to);
    const double measured = volumeOf(sweep), figure = plungeAndStepFigure(c);
    EXPECT_NEAR(measured, figure, 1e-6 * figure);
    // Its faces lie within h of the line's sweep: the volumes differ by no more than that times
    // the area (the side, the ends' caps).
    const double r = c.cutter.radius, h = std::hypot(c.to.x - c.from.x, c.to.y - c.from.y);
    const double area = 2 * kPi * r * (c.cutter.length + std::abs(c.to.z - c.from.z)) + 2 * kPi * r * r;
    EXPECT_NEAR(measured, straightFigure(c), h * area);
    sweep.erase();
  }
  // A move that runs further across, or drops less for its run, is none.
  EXPECT_FALSE(cad::allButAPlunge({0, 0, 0}, {0.02, 0, -20}));
  EXPECT_FALSE(cad::allButAPlunge({0, 0, 0}, {0.005, 0, -0.4}));
  EXPECT_THROW(cad::addPlungeAndStep(modelSpace_, {5, 5, 40}, {0, 0, 0}, {1, 0, -6}), std::invalid_argument);
}

TEST_F(CutterSweepsTest, AnAllButVerticalCutWhoseSweepTheCadFailsOnIsAPlungeAndAStep) {
  // The first union of the sweep fails (a slanted move's is the same with either ends, so it is
  // tried once): the plunge and step is cut, inside a block that holds it all.
  const StraightCase plunge{"ball plunge", {5, 5, 40}, {20, 20, -5}, {20.006, 20.005, -25}};
  automation::FaultInjector injector({.failMember = "Boolean", .failMemberTimes = 1});
  const cad::Document document(injector.wrap(cad::Application::attachRunning().activeDocument().object()));
  host::addStockBox(*document_, {0, 0, -40, 60, 40, 40});
  const cad::CutRescues before = cad::cutRescues();
  cad::cutAlong(document.modelSpace(), document.group("PART"), plunge.cutter, cad::StraightCut{plunge.from, plunge.to});
  EXPECT_EQ(cad::cutRescues().plungeSteps - before.plungeSteps, 1);
  const double removed = 60 * 40 * 80 - host::groupVolume(*document_, "PART");
  EXPECT_NEAR(removed, plungeAndStepFigure(plunge), 1e-6 * removed);
  EXPECT_EQ(host::listEntities(*document_).size(), 1u) << "construction entities were left in the drawing";
}

TEST_F(CutterSweepsTest, ArcsAreTheRevolvedSectionAndTheBodyAtEachEnd) {
  struct ArcCase {
    const char* name;
    Cutter cutter;
    double radius, sweep;
  };
  const ArcCase cases[] = {
      {"ball quarter turn", {3, 3, 20}, 20, kPi / 2},
      {"bull clockwise", {5, 1, 25}, 12, -2.0},
      {"flat half turn", {3, 0, 20}, 8, kPi},
  };
  for (const cad::Ends ends : {cad::Ends::Whole, cad::Ends::Halves}) {
    for (const ArcCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (ends == cad::Ends::Halves ? ", half bodies" : ""));
      const Point3 centre{10, -5, -3};
      const Point3 start{centre.x + c.radius * std::cos(0.3), centre.y + c.radius * std::sin(0.3),
                         -3};
      const cad::Solid3d sweep =
          cad::addArcSweep(modelSpace_, c.cutter, centre, start, c.sweep, true, ends);
      // Half a body lies before the start, half after the end, each wholly outside the revolution.
      const double figure =
          std::abs(c.sweep) * c.radius * sectionArea(c.cutter) + bodyVolume(c.cutter);
      EXPECT_NEAR(volumeOf(sweep), figure, 1e-6 * figure);
      sweep.erase();
    }
  }
}

TEST_F(CutterSweepsTest, WholeTurnsAreRingsOrDiscsClippedAtTheAxis) {
  const Cutter cutters[] = {{3, 3, 20}, {5, 1, 20}, {4, 0, 20}};
  for (const Cutter& cutter : cutters) {
    for (double radius : {10.0, 4.5, 2.0}) {
      SCOPED_TRACE(testing::Message()
                   << "corner " << cutter.cornerRadius << " at radius " << radius);
      const cad::Solid3d ring =
          cad::addArcSweep(modelSpace_, cutter, {0, 0, 0}, {radius, 0, 0}, 2 * kPi);
      // Pappus on the section from max(0, R - w) to R + w at each height.
      auto slice = [&](double y) {
        const double w = halfWidth(cutter, y), inner = std::max(0.0, radius - w);
        return kPi * ((radius + w) * (radius + w) - inner * inner);
      };
      const double figure = simpson(slice, 0, cutter.cornerRadius) +
                            slice(cutter.length) * (cutter.length - cutter.cornerRadius);
      EXPECT_NEAR(volumeOf(ring), figure, 1e-6 * figure);
      ring.erase();
    }
  }
}

TEST_F(CutterSweepsTest, ACutTheCadFailsOnIsMadeAnotherExactWayAndRemovesTheSame) {
  // A ball end mill along XY inside a block removes its sweep's volume, also when the CAD fails the
  // sweep's first union (then the sweep with whole bodies at its ends does it), or the first union
  // of both forms (then the halves of the path do), or those and the halves' first unions down to
  // the eighth (then the sweep's pieces, cut one after another, do).
  const StraightCase slot{"ball slot", {3, 3, 20}, {10, 10, -10}, {40, 20, -10}};
  struct Way {
    int failures;
    long long cad::CutRescues::*counted;
  };
  for (const Way way :
       {Way{0, nullptr}, Way{1, &cad::CutRescues::otherEnds}, Way{2, &cad::CutRescues::halved},
        Way{5, &cad::CutRescues::inPieces}}) {
    SCOPED_TRACE(way.failures);
    automation::FaultPlan plan;
    if (way.failures > 0) plan = {.failMember = "Boolean", .failMemberTimes = way.failures};
    automation::FaultInjector injector(plan);
    const cad::Document document(
        injector.wrap(cad::Application::attachRunning().activeDocument().object()));
    host::addStockBox(*document_, {0, 0, -40, 60, 40, 30});
    const cad::Group part = document.group("PART");
    const cad::CutRescues before = cad::cutRescues();
    cad::cutAlong(document.modelSpace(), part, slot.cutter, cad::StraightCut{slot.from, slot.to});
    if (way.counted) {
      EXPECT_EQ(cad::cutRescues().*way.counted - before.*way.counted, 1);
    }
    EXPECT_EQ(cad::cutRescues().failed, before.failed);
    const double removed = 60 * 40 * 70 - host::groupVolume(*document_, "PART");
    EXPECT_NEAR(removed, straightFigure(slot), 1e-6 * removed);
    EXPECT_EQ(host::listEntities(*document_).size(), 1u)
        << "construction entities were left in the drawing";
    cad::Entity(part.item(cad::Variant(int32_t{0}))).erase();
  }
}

TEST_F(CutterSweepsTest, RefusesCuttersThatCannotBeAndLeavesNothing) {
  const Cutter bad[] = {{0, 0, 10}, {3, 4, 10}, {3, -1, 10}, {3, 3, 3}, {-2, 0, 10}};
  for (const Cutter& cutter : bad)
    EXPECT_THROW(cad::addStraightSweep(modelSpace_, cutter, {0, 0, 0}, {10, 0, 0}),
                 std::invalid_argument);
  EXPECT_THROW(cad::addStraightSweep(modelSpace_, {5, 1, 20}, {0, 0, 0}, {10, 0, -1}),
               std::invalid_argument);
  EXPECT_TRUE(host::listEntities(*document_).empty());
}

}  // namespace
