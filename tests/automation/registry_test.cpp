/*
 * Checks the automation registry from the caller's side: GUID text, creating an object by its
 * ProgID, the table of running objects, and the entries for interfaces and type libraries. The
 * registry calls take no registry object, so what a test registers outlives the call that
 * registered it. The registry tests therefore look their entries up first and then take them back
 * under the same name, GUID or cookie.
 */
#include <gtest/gtest.h>

#include "automation/dispatch.h"
#include "automation/registry.h"

namespace automation {
namespace {

class Thing : public Dispatchable<Thing> {
 public:
  // The table is a function-local static, built on the first call and kept until the program ends,
  // so the address of typeInfo() handed to registerClass stays valid while the class is
  // registered.
  static const Members<Thing>& members() {
    static const auto table = Members<Thing>("Thing").get(1, "Answer", &Thing::answer);
    return table;
  }
  int16_t answer() const { return 42; }
};

TEST(Guid, ParsesAndPrints) {
  const Guid guid = Guid::parse("{1efd8e85-7f3b-48e6-9341-3c8b2f60136b}");
  EXPECT_EQ(guid.toString(), "{1EFD8E85-7F3B-48E6-9341-3C8B2F60136B}");
  EXPECT_EQ(Guid::parse("1EFD8E85-7F3B-48E6-9341-3C8B2F60136B"), guid);
  EXPECT_THROW(Guid::parse("{1EFD8E85-7F3B}"), Error);
  // This text has the right length and fails on its last character, since Z is no hexadecimal
  // digit; the one above is cut short.
  EXPECT_THROW(Guid::parse("{1EFD8E85-7F3B-48E6-9341-3C8B2F60136Z}"), Error);
}

TEST(Registry, CreatesRegisteredClassesByProgId) {
  registry::registerClass({.progId = "Test.Thing",
                           .clsid = Guid::parse("{00000000-0000-0000-0000-000000000001}"),
                           .factory = [] { return std::make_shared<Thing>(); },
                           .typeInfo = &Thing::members().typeInfo()});
  const Variant thing(registry::createObject("test.THING"));
  EXPECT_EQ(get(thing, "Answer"), Variant(int16_t{42}));
  ASSERT_TRUE(registry::findClass(Guid::parse("{00000000-0000-0000-0000-000000000001}")));
  EXPECT_TRUE(registry::unregisterClass("Test.Thing"));
  EXPECT_FALSE(registry::unregisterClass("Test.Thing"));
  try {
    registry::createObject("Test.Thing");
    FAIL();
  } catch (const Error& error) {
    EXPECT_TRUE(error.is(ErrorCode::CannotCreateObject));
    EXPECT_EQ(error.description(), "ActiveX component can't create object");
  }
}

TEST(Registry, RunningObjectsAreHeldWeaklyAndRevocable) {
  EXPECT_THROW(registry::getActiveObject("Test.Running"), Error);
  auto first = std::make_shared<Thing>();
  auto second = std::make_shared<Thing>();
  const uint32_t firstCookie = registry::registerActiveObject("Test.Running", first);
  const uint32_t secondCookie = registry::registerActiveObject("Test.Running", second);
  EXPECT_EQ(registry::getActiveObject("test.running"), second);  // the latest one
  // Revoking the newer cookie brings the older registration back, so a second registration hides
  // the first and does not replace it.
  registry::revokeActiveObject(secondCookie);
  EXPECT_EQ(registry::getActiveObject("Test.Running"), first);
  first.reset();  // the table does not keep it alive
  try {
    registry::getActiveObject("Test.Running");
    FAIL();
  } catch (const Error& error) {
    EXPECT_TRUE(error.is(ErrorCode::OperationUnavailable));
  }
  registry::revokeActiveObject(firstCookie);
}

TEST(Registry, InterfacesAndTypeLibraries) {
  const Guid iid = Guid::parse("{00000000-0000-0000-0000-0000000000A1}");
  registry::registerInterface(iid, "_Thing");
  EXPECT_EQ(registry::findInterface(iid), "_Thing");
  EXPECT_TRUE(registry::unregisterInterface(iid));
  EXPECT_FALSE(registry::findInterface(iid));

  const Guid libid = Guid::parse("{00000000-0000-0000-0000-0000000000B1}");
  registry::registerTypeLibrary({libid, "ThingLib", 1, 0, 0x409});
  // Asserted, because the next line dereferences the result.
  ASSERT_TRUE(registry::findTypeLibrary(libid));
  EXPECT_EQ(registry::findTypeLibrary(libid)->lcid, 0x409u);
  EXPECT_TRUE(registry::unregisterTypeLibrary(libid));
}

}  // namespace
}  // namespace automation
