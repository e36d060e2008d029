/*
 * Drives the component as an automation client would, with no CAD application attached:
 * registration and class factory, type information, calls by name, argument conversion and error
 * codes. A test makes its instance with newZelmo and reaches it through call, get and put, which
 * raise errors, or through toObject for the type information and raw invoke. errorOf turns a
 * raised error into a value, so its code can be compared. Registration and the message box handler
 * outlive a single test, so the tests that swap them put them back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "automation/message_box.h"
#include "automation/point.h"
#include "component_library.h"

namespace zelmo {
namespace {

using automation::Array;
using automation::ErrorCode;
using automation::Variant;
using automation::pointVariant;
using testing::componentLibrary;
using testing::errorOf;
using testing::newZelmo;

TEST(ComponentLibrary, RegistersAndHandsOutItsFactory) {
  automation::ComponentLibrary& library = componentLibrary();
  const auto entry = automation::registry::findClass(kProgId);
  // The entry is dereferenced from here on, so a missing class has to stop the test at once.
  ASSERT_TRUE(entry);
  EXPECT_EQ(automation::registry::findInterface(entry->iid), "_Zelmo3");
  const auto typeLibrary = automation::registry::findTypeLibrary(entry->libid);
  ASSERT_TRUE(typeLibrary);
  EXPECT_EQ(typeLibrary->name, "Zelmo");
  EXPECT_EQ(typeLibrary->lcid, 0x409u);

  void* factory = nullptr;
  ASSERT_EQ(library.getClassObject(&entry->clsid, &automation::kClassFactoryIid, &factory),
            automation::status::kOk);
  auto* classFactory = static_cast<automation::ClassFactory*>(factory);
  // Holding the factory does not by itself keep the library loaded; only a live instance or a
  // server lock is seen to do so below.
  EXPECT_EQ(library.canUnloadNow(), automation::status::kOk);
  {
    // The inner scope matters: the Variant holds the only reference, and leaving the block
    // releases the instance before the next check.
    const Variant zelmo(classFactory->createInstance());
    EXPECT_EQ(library.canUnloadNow(), automation::status::kFalse);  // an instance is alive
  }
  EXPECT_EQ(library.canUnloadNow(), automation::status::kOk);
  classFactory->lockServer(true);
  EXPECT_EQ(library.canUnloadNow(), automation::status::kFalse);
  // Each lock needs its unlock, or canUnloadNow would go on answering kFalse after this test.
  classFactory->lockServer(false);

  const automation::Guid other = automation::Guid::parse("{00000000-0000-0000-0000-000000000009}");
  // factory still holds the pointer from the first call, so the null check that follows proves
  // that a failed request clears the output.
  EXPECT_EQ(library.getClassObject(&other, &automation::kClassFactoryIid, &factory),
            automation::status::kClassNotAvailable);
  EXPECT_EQ(factory, nullptr);
  // A known class asked for an interface it lacks gives a different status from an unknown class.
  EXPECT_EQ(library.getClassObject(&entry->clsid, &other, &factory), automation::status::kNoInterface);
}

TEST(ComponentLibrary, UnregisteringRemovesTheClass) {
  automation::ComponentLibrary& library = componentLibrary();
  ASSERT_EQ(library.unregisterServer(), automation::status::kOk);
  EXPECT_FALSE(automation::registry::findClass(kProgId));
  EXPECT_THROW(automation::registry::createObject(kProgId), automation::Error);
  // Registering again is part of the test and also a duty to the others, which create their
  // instances from this registration.
  ASSERT_EQ(library.registerServer(), automation::status::kOk);
  EXPECT_NO_THROW(newZelmo());
}

// Clients bound early call by number, so a member must keep its id even when others are added or
// moved. The ids have gaps, such as 2 and 9, which are not checked here.
TEST(Zelmo3Interface, MembersKeepTheirIdsInTableOrder) {
  const Variant zelmo = newZelmo();
  const automation::TypeInfo& info = zelmo.toObject()->typeInfo();
  EXPECT_EQ(info.name, "_Zelmo3");
  struct Expected {
    const char* name;
    automation::DispId id;
  };
  const Expected expected[] = {{"Name", 1},           {"StartAcad", 3}, {"MakeRegion", 4},
                               {"ToolExtrudeLine", 5}, {"ToolPolyCreate", 6}, {"MoveTool", 7},
                               {"MakeToolMill", 8},    {"SubtractToolFromGroup", 10},
                               {"subtract", 14},       {"distance", 16}, {"setcolor", 17}};
  for (const Expected& member : expected) EXPECT_EQ(info.idOf(member.name), member.id) << member.name;
  const automation::MemberInfo* makeToolMill = info.find(8, automation::InvokeKind::Method);
  ASSERT_NE(makeToolMill, nullptr);
  // The count is asserted first because the checks below index up to params[3].
  ASSERT_EQ(makeToolMill->params.size(), 4u);
  EXPECT_EQ(makeToolMill->params[0].name, "centerpoint");
  EXPECT_EQ(makeToolMill->params[0].type, "Variant");
  EXPECT_EQ(makeToolMill->params[3].name, "CornerRad");
  EXPECT_EQ(makeToolMill->params[3].type, "Double");
  // Id 3 is StartAcad; its Integer result is the int16_t its own tests compare with.
  EXPECT_EQ(info.find(3, automation::InvokeKind::Method)->resultType, "Integer");
}

TEST(Zelmo3Name, StartsEmptyAndKeepsWhatIsWritten) {
  const Variant zelmo = newZelmo();
  EXPECT_EQ(automation::get(zelmo, "Name"), Variant(""));
  // Written as "name" and read back as "NAME": member lookup ignores case.
  automation::put(zelmo, "name", Variant("roughing pass"));
  EXPECT_EQ(automation::get(zelmo, "NAME"), Variant("roughing pass"));
  // An unrelated call in between shows that running a method does not reset the stored name.
  automation::call(zelmo, "distance", {Variant(0.0), Variant(0.0), Variant(1.0), Variant(1.0)});
  EXPECT_EQ(automation::get(zelmo, "Name"), Variant("roughing pass"));
}

// Empty arguments count as 0, so the call with 3, "4" and two empties measures from (3, 4) to the
// origin and gives 5.
TEST(Zelmo3Distance, MeasuresInThePlane) {
  const Variant zelmo = newZelmo();
  struct Case {
    double x1, y1, x2, y2, expected;
  };
  // Both directions of one segment, a zero length, and a segment across the origin: from (-1, -1)
  // to (2, 3) the differences are 3 and 4, so 5.
  const Case cases[] = {{0, 0, 3, 4, 5}, {3, 4, 0, 0, 5}, {2, 2, 2, 2, 0}, {-1, -1, 2, 3, 5}};
  for (const Case& c : cases) {
    const Variant d =
        automation::call(zelmo, "distance", {Variant(c.x1), Variant(c.y1), Variant(c.x2), Variant(c.y2)});
    EXPECT_EQ(d.type(), automation::VarType::Double);
    EXPECT_DOUBLE_EQ(d.toDouble(), c.expected);
  }
  // Arguments are converted by the automation rules: integers and numeric strings are fine.
  EXPECT_DOUBLE_EQ(
      automation::call(zelmo, "distance", {Variant(int16_t{3}), Variant("4"), Variant(), Variant()}).toDouble(),
      5.0);
  // With half the maximum on either side of zero the difference is exactly the largest double,
  // still finite; it is the squaring that overflows.
  const double huge = std::numeric_limits<double>::max() / 2;
  EXPECT_EQ(errorOf([&] {
              automation::call(zelmo, "distance", {Variant(-huge), Variant(0.0), Variant(huge), Variant(0.0)});
            }).hresult,
            static_cast<uint32_t>(ErrorCode::Overflow));
  // The distance itself, 1e200, would fit a double, but its square, 1e400, does not, and that too
  // is reported as an overflow.
  EXPECT_EQ(errorOf([&] {
              automation::call(zelmo, "distance", {Variant(1e200), Variant(0.0), Variant(0.0), Variant(0.0)});
            }).hresult,
            static_cast<uint32_t>(ErrorCode::Overflow));
}

TEST(Zelmo3NewInstance, EveryCadOperationFailsWithObjectNotSet) {
  const Variant zelmo = newZelmo();
  const Variant p = pointVariant(0, 0, 0);
  struct Case {
    const char* op;
    std::vector<Variant> args;
  };
  // The argument counts are right for each operation, so what fails is the use of the CAD object
  // and not the call itself.
  const std::vector<Case> cases = {
      {"ToolPolyCreate", {}},
      {"MakeRegion", {Variant()}},
      {"setcolor", {Variant(int16_t{1})}},
      {"MoveTool", {Variant(1.0), Variant(2.0), Variant(3.0)}},
      {"MakeToolMill", {p, Variant(6.0), Variant(20.0), Variant(1.0)}},
      {"ToolExtrudeLine", {p, p, p, p, p, Variant(0.0)}},
      {"SubtractToolFromGroup", {}},
  };
  for (const Case& c : cases) {
    const automation::ErrorInfo error = errorOf([&] { automation::call(zelmo, c.op, c.args); });
    EXPECT_EQ(error.hresult, static_cast<uint32_t>(ErrorCode::ObjectNotSet)) << c.op;
    EXPECT_EQ(error.description, "Object variable or With block variable not set") << c.op;
  }
  // The failures left the instance usable: subtract, which needs no CAD, still works.
  EXPECT_EQ(automation::get(zelmo, "Name"), Variant(""));
  // Nothing is accepted as an object argument here, while a number in its place is a type
  // mismatch, as the misuse test shows.
  EXPECT_NO_THROW(automation::call(zelmo, "subtract", {Variant::nothing()}));
}

TEST(Zelmo3Dispatch, MisuseIsAnErrorValue) {
  const Variant zelmo = newZelmo();
  // A raw invoke hands its error back inside the result instead of throwing, so no errorOf is
  // needed; the calls by name below do throw.
  automation::InvokeResult unknown = zelmo.toObject()->invoke(999, automation::InvokeKind::Method, {});
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->hresult, static_cast<uint32_t>(ErrorCode::NoSuchMember));
  EXPECT_EQ(errorOf([&] { automation::call(zelmo, "distance", {Variant(1.0)}); }).hresult,
            static_cast<uint32_t>(ErrorCode::WrongArgumentCount));
  EXPECT_EQ(errorOf([&] {
              // "x" cannot be read as a number, unlike the "4" that the distance test passes.
              automation::call(zelmo, "distance", {Variant("x"), Variant(1.0), Variant(1.0), Variant(1.0)});
            }).hresult,
            static_cast<uint32_t>(ErrorCode::TypeMismatch));
  EXPECT_EQ(errorOf([&] { automation::call(zelmo, "subtract", {Variant(2.0)}); }).hresult,
            static_cast<uint32_t>(ErrorCode::TypeMismatch));
  // This instance has no drawing either, yet the error is about Null: the argument is checked
  // before the CAD object is used.
  EXPECT_EQ(errorOf([&] { automation::call(zelmo, "setcolor", {Variant::null()}); }).hresult,
            static_cast<uint32_t>(ErrorCode::InvalidUseOfNull));
  EXPECT_EQ(errorOf([&] { automation::call(zelmo, "NoSuchOperation"); }).hresult,
            static_cast<uint32_t>(ErrorCode::NoSuchMember));
}

TEST(Zelmo3StartAcad, WithNoCadApplicationShowsOneMessageBoxAndReturnsZero) {
  // With the class unregistered StartAcad cannot create an application, which forces its failure
  // path.
  automation::registry::unregisterClass("AutoCAD.Application");
  std::vector<std::string> boxes;
  // The handler captures boxes by reference, so it must not stay installed after this test
  // returns.
  const auto previous = automation::setMessageBoxHandler(
      [&](const std::string& text, const std::string&) { boxes.push_back(text); });
  const Variant zelmo = newZelmo();
  const Variant result = automation::call(zelmo, "StartAcad");
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would skip
  // it.
  automation::setMessageBoxHandler(previous);
  EXPECT_EQ(result, Variant(int16_t{0}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "ActiveX component can't create object");
  // AcadDoc is unchanged (still empty): operations on the drawing still fail as before.
  EXPECT_EQ(errorOf([&] { automation::call(zelmo, "ToolPolyCreate"); }).hresult,
            static_cast<uint32_t>(ErrorCode::ObjectNotSet));
}

}  // namespace
}  // namespace zelmo
