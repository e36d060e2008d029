#pragma once

// Shared fixture and checks for the tests of the embedded CAD application. The tests drive it as the
// component does: automation calls by name on the objects of one drawing.

#include <BRepCheck_Analyzer.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/point.h"
#include "embedded_cad/host.h"

namespace automation {
// Readable failure messages for the automation types.
inline void PrintTo(const ErrorInfo& error, std::ostream* out) {
  *out << error.hresultText() << " \"" << error.description << "\"";
}
inline void PrintTo(const Variant& value, std::ostream* out) { *out << value.debugText(); }
}  // namespace automation

namespace embedded_cad::testing {

using automation::Array;
using automation::ErrorInfo;
using automation::ObjectPtr;
using automation::Variant;

// Exact geometry (planes, circles) measures to round-off; this leaves room for integration error only.
inline constexpr double kMeasureTolerance = 1e-6;

inline Variant number(double value) { return Variant(value); }
inline Variant point(double x, double y, double z) { return automation::pointVariant(x, y, z); }
inline Variant list(std::vector<Variant> elements) { return Variant(Array(0, std::move(elements))); }
inline Variant coordinates(std::initializer_list<double> values) { return Variant(Array::ofDoubles(values)); }

// The error a call raised, or {0, "(no error)"}.
inline ErrorInfo errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const automation::Error& error) {
    return error.info();
  }
  return {0, "(no error)"};
}
inline ErrorInfo cadFailure(std::string words) { return automation::cadFailure(std::move(words)).info(); }
inline ErrorInfo automationError(automation::ErrorCode code) { return automation::Error(code).info(); }

// A valid solid: Open CASCADE's checker passes it and every shell is closed (a revolution that misses a
// full turn by a hair leaves an open shell that the checker alone accepts).
inline void expectValidSolid(const Variant& entity) {
  const TopoDS_Shape shape = host::entityShape(entity.toObject());
  ASSERT_FALSE(shape.IsNull());
  ASSERT_TRUE(TopExp_Explorer(shape, TopAbs_SOLID).More()) << "no solid";
  EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next())
    EXPECT_TRUE(BRep_Tool::IsClosed(shell.Current())) << "open shell";
}

// One application with one open drawing, its model space and groups as automation objects.
class CadTest : public ::testing::Test {
 public:  // table cases reach the helpers from outside the fixture
  CadTest()
      : application(host::makeApplication()),
        document(host::addDocument(*application)),
        drawing(host::documentObject(document)),
        modelSpace(automation::get(drawing, "ModelSpace")),
        groups(automation::get(drawing, "Groups")) {}

  Variant add(std::string_view what, std::vector<Variant> args) {
    return automation::call(modelSpace, what, std::move(args));
  }
  Variant box(const Variant& centre, double length, double width, double height) {
    return add("AddBox", {centre, number(length), number(width), number(height)});
  }
  Variant circle(const Variant& centre, double radius) { return add("AddCircle", {centre, number(radius)}); }
  Variant line(const Variant& start, const Variant& end) { return add("AddLine", {start, end}); }
  Variant polyline(std::initializer_list<double> xyz) { return add("AddPolyline", {coordinates(xyz)}); }
  // The regions AddRegion makes of `curves`, in the order it returns them.
  std::vector<Variant> regions(std::vector<Variant> curves) {
    const Variant result = add("AddRegion", {list(std::move(curves))});
    EXPECT_EQ(result.array().lowerBound(), 0);
    return result.array().elements();
  }
  Variant onlyRegion(std::vector<Variant> curves) {
    std::vector<Variant> made = regions(std::move(curves));
    EXPECT_EQ(made.size(), 1u);
    return made.empty() ? Variant() : made.front();
  }

  static double volume(const Variant& solid) { return automation::get(solid, "Volume").toDouble(); }
  static double area(const Variant& region) { return automation::get(region, "Area").toDouble(); }
  int count() { return automation::get(modelSpace, "Count").toLong(); }

  // The tight bounding box of an entity as the host lists it: {x0, y0, z0, x1, y1, z1}.
  std::array<double, 6> bbox(const Variant& entity) {
    const std::string handle = *host::handleOf(entity.toObject());
    for (const host::EntityInfo& info : host::listEntities(*document))
      if (info.handle == handle && info.bbox) return *info.bbox;
    ADD_FAILURE() << "no bounding box for " << handle;
    return {};
  }
  void expectBox(const Variant& entity, const std::array<double, 6>& expected, double tolerance) {
    const std::array<double, 6> actual = bbox(entity);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "bbox component " << i;
  }

  std::shared_ptr<Application> application;
  std::shared_ptr<Document> document;
  Variant drawing;
  Variant modelSpace;
  Variant groups;
};

}  // namespace embedded_cad::testing
