// The host side: registration and running objects, stock, listing, observing Update, and the exports.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "automation/registry.h"
#include "cad_test_util.h"

namespace embedded_cad::testing {
namespace {

namespace fs = std::filesystem;
namespace registry = automation::registry;
using automation::call;
using automation::get;
using automation::put;

constexpr double kPi = std::numbers::pi;

// The steps share one process-wide table, so their order matters: register the class, create
// applications inside a block, let the block's end destroy them, then unregister. Checks after the
// block rely on no application being held any longer.
TEST(RunningApplicationTest, AnApplicationIsTheRunningOneWhileItLives) {
  host::registerApplicationClass();
  {
    // Started by identifier: a new application with a drawing open, and it is the running one.
    const Variant started(registry::createObject(host::kProgId));
    EXPECT_EQ(get(started, "Visible"), Variant(false));
    EXPECT_TRUE(get(started, "ActiveDocument").isObject());
    // A second attach finds the first.
    EXPECT_EQ(Variant(registry::getActiveObject(host::kProgId)), started);
    EXPECT_EQ(host::applicationObject(host::runningApplication()), started.toObject());

    // One made by the host is running too, the most recent first.
    const auto made = host::makeApplication();
    EXPECT_EQ(registry::getActiveObject(host::kProgId), host::applicationObject(made));
    // Unlike the application started by identifier, one made by the host has no drawing until
    // addDocument is called, which is why the CadTest fixture adds its own.
    EXPECT_EQ(host::activeDocument(*made), nullptr);
  }
  // Destroyed applications leave the table.
  EXPECT_EQ(host::runningApplication(), nullptr);
  // The class is still registered here but nothing is running, so attaching fails with a different
  // error from creating, which fails only once the class is unregistered below.
  EXPECT_EQ(errorOf([] { registry::getActiveObject(host::kProgId); }),
            automationError(automation::ErrorCode::OperationUnavailable));

  EXPECT_TRUE(host::unregisterApplicationClass());
  EXPECT_EQ(errorOf([] { registry::createObject(host::kProgId); }),
            automationError(automation::ErrorCode::CannotCreateObject));
  // The result tells whether there was a registration to remove, so a second call returns false
  // instead of raising an error.
  EXPECT_FALSE(host::unregisterApplicationClass());
}

class HostTest : public CadTest {
 protected:
  double groupVolume(const char* name) { return host::groupVolume(*document, name); }
  const host::EntityInfo& info(const std::vector<host::EntityInfo>& listed, const std::string& handle) {
    // A linear search by handle. A miss is recorded as a non-fatal failure and the first entry is
    // returned, because a reference must refer to something; the list must therefore hold at least
    // one entry.
    for (const host::EntityInfo& entry : listed)
      if (entry.handle == handle) return entry;
    ADD_FAILURE() << "not listed: " << handle;
    return listed.front();
  }
  // The entry refers into the list, so the list must outlive it: a temporary list is refused.
  const host::EntityInfo& info(std::vector<host::EntityInfo>&&, const std::string&) = delete;

  // A scratch directory of this test's own, removed afterwards.
  fs::path scratch() {
    // Made on first use and then reused, so repeated calls within a test give the same path. The
    // process id in the name keeps test processes running at the same time apart.
    if (scratch_.empty()) {
      const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
      scratch_ = fs::temp_directory_path() /
                 ("embedded_cad_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
      fs::create_directories(scratch_);
    }
    return scratch_;
  }
  ~HostTest() override {
    // An empty path means the test never asked for a directory, so there is nothing to remove.
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

 private:
  fs::path scratch_;
};

// One way of adding stock: `add` returns the handles of the entities it made, and `box` is the
// expected extent as {x0, y0, z0, x1, y1, z1}.
struct StockCase {
  const char* name;
  std::function<std::vector<std::string>(Document&)> add;
  double volume;
  std::array<double, 6> box;
};

class StockTest : public HostTest, public ::testing::WithParamInterface<StockCase> {};

TEST_P(StockTest, StockSolidGoesIntoPart) {
  const std::vector<std::string> handles = GetParam().add(*document);
  ASSERT_EQ(handles.size(), 1u);
  const Variant part = get(groups, "Item", {Variant("PART")});
  ASSERT_EQ(get(part, "Count").toLong(), 1);
  // Item takes a group's name or a zero-based index, so 0 is the only member here.
  const Variant solid = get(part, "Item", {Variant(int16_t{0})});
  EXPECT_EQ(get(solid, "Handle").toString(), handles[0]);
  // The volume tolerance is relative, 0.12 for the box of 120000, while the extent further down is
  // held to an absolute 1e-6.
  EXPECT_NEAR(volume(solid), GetParam().volume, 1e-6 * GetParam().volume);
  EXPECT_NEAR(groupVolume("PART"), GetParam().volume, 1e-6 * GetParam().volume);
  expectValidSolid(solid);
  expectBox(solid, GetParam().box, 1e-6);
}

// The second and third cases give their ends in descending order. The box from (10, 6, 2) to (-10,
// -6, -2) must come out as 20 x 12 x 4 = 960 with its corners sorted, and the cylinder from X 40
// to -10 as 50 long.
INSTANTIATE_TEST_SUITE_P(
    Cases, StockTest,
    ::testing::Values(
        StockCase{"Box", [](Document& d) { return host::addStockBox(d, {0, 0, 0, 100, 60, 20}); }, 120000,
                  {0, 0, 0, 100, 60, 20}},
        StockCase{"BoxFromOppositeCorners", [](Document& d) { return host::addStockBox(d, {10, 6, 2, -10, -6, -2}); },
                  20 * 12 * 4, {-10, -6, -2, 10, 6, 2}},
        // Lathe stock along X: π 15² × 50.
        StockCase{"CylinderAlongX", [](Document& d) { return host::addStockCylinder(d, 40, -10, 15); },
                  kPi * 225 * 50, {-10, -15, -15, 40, 15, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, BadStockAddsNothing) {
  const ErrorInfo invalid = cadFailure("Invalid input");
  // Each of these four inputs breaks one condition: a box with no height, a coordinate that is not
  // a number, a zero radius, and a cylinder whose two ends coincide.
  EXPECT_EQ(errorOf([&] { host::addStockBox(*document, {0, 0, 0, 10, 10, 0}); }), invalid);
  EXPECT_EQ(errorOf([&] { host::addStockBox(*document, {0, 0, 0, 10, NAN, 1}); }), invalid);
  EXPECT_EQ(errorOf([&] { host::addStockCylinder(*document, 0, 10, 0); }), invalid);
  EXPECT_EQ(errorOf([&] { host::addStockCylinder(*document, 5, 5, 1); }), invalid);
  // Only the fact of an error is checked, not its words: errorOf gives hresult 0 when nothing was
  // raised.
  EXPECT_NE(errorOf([&] { host::addStockStep(*document, scratch() / "missing.step"); }).hresult, 0u);
  EXPECT_EQ(host::entityCount(*document), 0);
  // The failed calls must not leave an empty PART group behind either.
  EXPECT_TRUE(host::listGroups(*document).empty());
}

TEST_F(HostTest, GroupsAreMadeAndFilledInOrder) {
  const auto first = host::addStockBox(*document, {0, 0, 0, 1, 1, 1});
  const auto second = host::addStockBox(*document, {2, 0, 0, 3, 1, 1});
  host::makeGroup(*document, "CUTS");
  // The target group is made when it does not exist yet, and receives the source group's members
  // in their order.
  host::appendGroup(*document, "ALL", "PART");
  host::appendGroup(*document, "ALL", "PART");  // members already there are not doubled
  EXPECT_EQ(errorOf([&] { host::appendGroup(*document, "NEW", "NOPE"); }), cadFailure("Key not found"));

  const std::vector<host::GroupInfo> listed = host::listGroups(*document);
  ASSERT_EQ(listed.size(), 3u);  // "NEW" was not made by the failing call
  EXPECT_EQ(listed[0].name, "PART");
  EXPECT_EQ(listed[0].handles, (std::vector<std::string>{first[0], second[0]}));
  EXPECT_EQ(listed[1].name, "CUTS");
  EXPECT_TRUE(listed[1].handles.empty());
  EXPECT_EQ(listed[2].name, "ALL");
  EXPECT_EQ(listed[2].handles, listed[0].handles);
  // The automation side sees the same groups, by name or by index.
  EXPECT_EQ(get(groups, "Count").toLong(), 3);
  EXPECT_EQ(get(get(groups, "Item", {Variant(int16_t{1})}), "Name"), Variant("CUTS"));
  EXPECT_NEAR(groupVolume("ALL"), 2, 1e-9);
  // An unknown group measures 0 here, whereas appendGroup and exportStl raise "Key not found" for
  // one.
  EXPECT_EQ(groupVolume("NOPE"), 0);
}

TEST_F(HostTest, ListingMeasuresEveryEntityInModelSpaceOrder) {
  const Variant segment = line(point(0, 0, 0), point(3, 4, 0));
  const Variant round = circle(point(0, 0, 2), 2);
  const Variant disc = onlyRegion({round});
  const Variant solid = box(point(1, 1, 1), 2, 2, 2);
  put(solid, "Visible", Variant(false));

  const std::vector<host::EntityInfo> listed = host::listEntities(*document);
  // Making the region leaves its source circle in the drawing, so line, circle, region and solid
  // are all listed.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].type, "Line");
  EXPECT_NEAR(*listed[0].length, 5, 1e-9);
  EXPECT_EQ(listed[1].type, "Circle");
  EXPECT_NEAR(*listed[1].length, 4 * kPi, 1e-9);
  // Compared exactly, so the box may carry no margin around the circle; it is flat, with both Z
  // values at 2.
  EXPECT_EQ(*listed[1].bbox, (std::array<double, 6>{-2, -2, 2, 2, 2, 2}));
  EXPECT_EQ(listed[2].type, "Region");
  EXPECT_NEAR(*listed[2].area, 4 * kPi, 1e-9);
  EXPECT_FALSE(listed[2].volume);
  EXPECT_EQ(listed[3].type, "3dSolid");
  EXPECT_NEAR(*listed[3].volume, 8, 1e-9);
  EXPECT_FALSE(listed[3].visible);
  EXPECT_TRUE(listed[0].visible);

  EXPECT_EQ(host::entityCount(*document), 4);
  EXPECT_EQ(host::entityCountsByType(*document),
            (std::map<std::string, int>{{"3dSolid", 1}, {"Circle", 1}, {"Line", 1}, {"Region", 1}}));
  EXPECT_EQ(host::handleOf(disc.toObject()), listed[2].handle);
  EXPECT_EQ(host::handleOf(modelSpace.toObject()), std::nullopt);

  // An empty Boolean result stays, with volume 0 and no box.
  const Variant apart = box(point(10, 10, 10), 1, 1, 1);
  // The solid spans 0 to 2 on each axis and the other box 9.5 to 10.5, so they have nothing in
  // common. The solid keeps its handle, which is how it is found again below.
  call(solid, "Boolean", {Variant(int16_t{1}), apart});
  const std::vector<host::EntityInfo> relisted = host::listEntities(*document);
  const host::EntityInfo& emptied = info(relisted, listed[3].handle);
  EXPECT_EQ(*emptied.volume, 0);
  EXPECT_FALSE(emptied.bbox);
  EXPECT_EQ(volume(solid), 0);
}

TEST_F(HostTest, UpdateIsObservedAndChangesNothing) {
  std::vector<std::string> seen;
  host::setUpdateObserver(*application, [&](Document& drawn, const std::string& handle) {
    EXPECT_EQ(&drawn, document.get());
    seen.push_back(handle);
  });
  const Variant solid = box(point(0, 0, 0), 1, 2, 3);
  const auto before = bbox(solid);
  call(solid, "Update", {});
  // Method names are matched without regard to case, so this call must reach the observer too.
  call(solid, "update", {});
  EXPECT_EQ(seen, (std::vector<std::string>(2, get(solid, "Handle").toString())));
  EXPECT_EQ(bbox(solid), before);
  EXPECT_NEAR(volume(solid), 6, 1e-9);

  // What the observer throws becomes the failure of that call.
  host::setUpdateObserver(*application, [](Document&, const std::string&) {
    throw std::runtime_error("snapshot failed");
  });
  // The exception's text becomes the error's description, the same form as the application's own
  // failures.
  EXPECT_EQ(errorOf([&] { call(solid, "Update", {}); }), cadFailure("snapshot failed"));
  host::setUpdateObserver(*application, {});
  call(solid, "Update", {});
  // Still the two handles from the first observer: the second replaced it, and the empty function
  // then removed the second, so the last Update goes unobserved.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(HostTest, ExportsWriteVisibleSolidsAndStepReadsBack) {
  call(drawing, "SetVariable", {Variant("CECOLOR"), Variant("1")});
  host::addStockBox(*document, {0, 0, 0, 10, 10, 10});
  const Variant hidden = add("AddCylinder", {point(30, 0, 0), number(2), number(5)});
  put(hidden, "Visible", Variant(false));
  const Variant shown = add("AddCylinder", {point(-30, 0, 0), number(1), number(4)});

  const fs::path step = scratch() / "part.step";
  host::exportStep(*document, step);
  // Read back into a drawing of its own: the visible solids only, box and the thin cylinder.
  const auto other = host::addDocument(*application);
  const std::vector<std::string> read = host::addStockStep(*other, step, "READ");
  EXPECT_EQ(read.size(), 2u);
  // The box gives 1000 and the shown cylinder pi x 1 x 4. The hidden one would add pi x 4 x 5,
  // about 62.8, far beyond the tolerance.
  EXPECT_NEAR(host::groupVolume(*other, "READ"), 1000 + kPi * 4, 1e-4);
  for (const std::string& handle : read)
    EXPECT_TRUE(BRepCheck_Analyzer(host::entityShape(*other, handle)).IsValid());

  // STL of a group: a binary file of 84 bytes plus 50 a triangle.
  const fs::path stl = scratch() / "part.stl";
  host::exportStl(*document, stl, "PART");
  const auto size = fs::file_size(stl);
  // The least size is 84 + 50 x 12 = 684 bytes, and the 1 taken off lets exactly that pass a
  // strict comparison.
  EXPECT_GT(size, 84u + 50u * 12u - 1u);  // a box needs 12 triangles at least
  EXPECT_EQ((size - 84) % 50, 0u);
  EXPECT_EQ(errorOf([&] { host::exportStl(*document, scratch() / "none.stl", "NOPE"); }),
            cadFailure("Key not found"));

  const fs::path png = scratch() / "part.png";
  host::renderPng(*document, png, 64, 48);
  // Binary mode matters because the signature contains line-end characters that a text stream may
  // translate.
  std::ifstream in(png, std::ios::binary);
  std::string signature(8, '\0');
  in.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(errorOf([&] { host::renderPng(*document, scratch() / "big.png", 0, 10); }),
            cadFailure("Invalid input"));
  // Nothing was added to the drawing by exporting.
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(get(shown, "Visible").toBoolean());
}

}  // namespace
}  // namespace embedded_cad::testing
