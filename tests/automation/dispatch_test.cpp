/*
 * Exercises late-bound calls by name, fault injection and the message box hook, using small
 * classes that live in the test process. Calls pass as variants through the member table of
 * `Counter` to its C++ methods, and the running total shows whether a call took effect. Each
 * dispatch or injector test creates its own counters, so totals start at 0, but within a test they
 * build up and the order of the calls matters.
 */
#include <gtest/gtest.h>

#include "automation/dispatch.h"
#include "automation/fault_injector.h"
#include "automation/message_box.h"

namespace automation {
namespace {

// A small dispatchable class with a method, a property, an indexed property and an object
// parameter.
class Counter : public Dispatchable<Counter> {
 public:
  static constexpr std::string_view kTypeName = "Counter";

  static const Members<Counter>& members() {
    // Built on the first call and shared by all counters. The order of the entries is checked
    // below: Label fills places 0 and 1, its get before its put, which leaves Add at 2.
    static const auto table = Members<Counter>("Counter")
                                  .property(1, "Label", &Counter::label, &Counter::setLabel)
                                  .method(2, "Add", &Counter::add, {"by", "times"})
                                  .get(3, "Item", &Counter::item, {"index"})
                                  .method(4, "Absorb", &Counter::absorb, {"other"})
                                  .get(5, "Total", &Counter::total)
                                  .method(6, "Child", &Counter::child, {}, "Counter")
                                  .enumerator(&Counter::all);
    return table;
  }

  std::string label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  // Returns the running total, not the product alone, so the result depends on earlier calls.
  double add(double by, int16_t times) {
    total_ += by * times;
    return total_;
  }
  // Only 0 and 1 are valid; index 2 gives the out-of-range case its error.
  Variant item(int16_t index) const { return Variant(Array(0, {Variant("a"), Variant("b")}))[index]; }
  // `other` is used at once, so dispatch has to refuse an Empty argument before this runs.
  void absorb(std::shared_ptr<Counter> other) { total_ += other->total_; }
  double total() const { return total_; }
  // A new counter each time, with a total of its own that starts at 0.
  std::shared_ptr<Counter> child() { return std::make_shared<Counter>(); }
  // The total comes first and the label second; the enumeration test relies on that order.
  std::vector<Variant> all() { return {Variant(total_), Variant(label_)}; }

 private:
  std::string label_;
  double total_ = 0;
};

// Any other dispatchable class, to pass where a Counter is expected.
class Other : public Dispatchable<Other> {
 public:
  // The table is empty, with no enumerator either, so enumerating an `Other` has to fail.
  static const Members<Other>& members() {
    static const auto table = Members<Other>("Other");
    return table;
  }
};

Variant counter() { return Variant(ObjectPtr(std::make_shared<Counter>())); }

// Returns the error as a value, so that a table of cases can compare codes. A call that succeeds
// gives a default `ErrorInfo`; the comparison is left to the caller.
ErrorInfo errorOf(const Variant& target, std::string_view name, InvokeKind kind,
                  std::vector<Variant> args) {
  try {
    invoke(target, name, kind, std::move(args));
  } catch (const Error& error) {
    return error.info();
  }
  return {};
}

TEST(Dispatch, NamesAreCaseInsensitiveAndArgumentsConverted) {
  const Variant c = counter();
  // The text "1.5" becomes a Double and 2.0 an Integer: 1.5 * 2 = 3. The next call adds 1 * 3 to
  // the same counter, giving 6.
  EXPECT_EQ(call(c, "ADD", {Variant("1.5"), Variant(2.0)}).toDouble(), 3.0);
  EXPECT_EQ(call(c, "add", {Variant(int16_t{1}), Variant(int32_t{3})}).toDouble(), 6.0);
  put(c, "label", Variant(int16_t{7}));
  EXPECT_EQ(get(c, "LABEL"), Variant("7"));
  // The index arrives as a Double and is converted to 1, the second element.
  EXPECT_EQ(get(c, "Item", {Variant(1.0)}), Variant("b"));
  // Hosts that cannot tell a method from a property ask for both.
  EXPECT_EQ(invoke(c, "Total", InvokeKind::Method | InvokeKind::PropertyGet, {}).toDouble(), 6.0);
}

TEST(Dispatch, ErrorsComeBackAsValues) {
  const Variant c = counter();
  struct Case {
    const char* name;
    InvokeKind kind;
    std::vector<Variant> args;
    ErrorCode expected;
  };
  // The cases cover lookup, argument count and conversion in turn. Total has no put, so putting it
  // counts as a missing member; 40000 overflows because `times` is 16 bits wide and ends at 32767.
  const Case cases[] = {
      {"Nope", InvokeKind::Method, {}, ErrorCode::NoSuchMember},
      {"Total", InvokeKind::PropertyPut, {Variant(1.0)}, ErrorCode::NoSuchMember},
      {"Add", InvokeKind::Method, {Variant(1.0)}, ErrorCode::WrongArgumentCount},
      {"Add", InvokeKind::Method, {Variant(1.0), Variant(1.0), Variant(1.0)}, ErrorCode::WrongArgumentCount},
      {"Add", InvokeKind::Method, {Variant("x"), Variant(1.0)}, ErrorCode::TypeMismatch},
      {"Add", InvokeKind::Method, {Variant::null(), Variant(1.0)}, ErrorCode::InvalidUseOfNull},
      {"Add", InvokeKind::Method, {Variant(1.0), Variant(40000.0)}, ErrorCode::Overflow},
      {"Item", InvokeKind::PropertyGet, {Variant(int16_t{2})}, ErrorCode::SubscriptOutOfRange},
      {"Absorb", InvokeKind::Method, {Variant()}, ErrorCode::ObjectNotSet},
      {"Absorb", InvokeKind::Method, {Variant(ObjectPtr(std::make_shared<Other>()))}, ErrorCode::TypeMismatch},
      {"Absorb", InvokeKind::Method, {Variant(3.0)}, ErrorCode::TypeMismatch},
  };
  // All cases run against the same counter, so the single check of its total afterwards covers
  // every one of them.
  for (const Case& test : cases)
    EXPECT_EQ(errorOf(c, test.name, test.kind, test.args).hresult, static_cast<uint32_t>(test.expected))
        << test.name;
  // A failed call changed nothing.
  EXPECT_EQ(get(c, "Total").toDouble(), 0.0);
  // A target that is Empty and one that is a number fail differently: the first as an object not
  // set, the second as a wrong type.
  EXPECT_EQ(errorOf(Variant(), "Add", InvokeKind::Method, {}).hresult,
            static_cast<uint32_t>(ErrorCode::ObjectNotSet));
  EXPECT_EQ(errorOf(Variant(2.0), "Add", InvokeKind::Method, {}).hresult,
            static_cast<uint32_t>(ErrorCode::TypeMismatch));
}

TEST(Dispatch, ObjectsAndEnumeration) {
  const Variant a = counter(), b = counter();
  // Gives b a total of 4 * 1 = 4, which a then adds to its own 0.
  call(b, "Add", {Variant(4.0), Variant(int16_t{1})});
  call(a, "Absorb", {b});
  EXPECT_EQ(get(a, "Total").toDouble(), 4.0);
  put(a, "Label", Variant("x"));
  const std::vector<Variant> items = enumerate(a);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1], Variant("x"));
  EXPECT_TRUE(call(a, "Child").toObject() != nullptr);
  EXPECT_THROW(enumerate(Variant(ObjectPtr(std::make_shared<Other>()))), Error);
}

TEST(Dispatch, TypeInformationInInterfaceOrder) {
  // Type information comes from the class's table, so no counter has to be created.
  const TypeInfo& info = Counter::members().typeInfo();
  EXPECT_EQ(info.name, "Counter");
  ASSERT_GE(info.members.size(), 4u);
  EXPECT_EQ(info.members[0].name, "Label");
  EXPECT_EQ(info.members[0].resultType, "String");
  EXPECT_EQ(info.members[1].kind, InvokeKind::PropertyPut);
  const MemberInfo& add = info.members[2];
  EXPECT_EQ(add.name, "Add");
  ASSERT_EQ(add.params.size(), 2u);
  EXPECT_EQ(add.params[0].name, "by");
  EXPECT_EQ(add.params[0].type, "Double");
  EXPECT_EQ(add.params[1].type, "Integer");
  EXPECT_EQ(add.resultType, "Double");
  // Looked up by id and kind, not by place. The parameter's type follows from the C++ signature of
  // `absorb`.
  EXPECT_EQ(info.find(4, InvokeKind::Method)->params[0].type, "Counter");
  EXPECT_EQ(info.find(6, InvokeKind::Method)->resultType, "Counter");
}

TEST(FaultInjector, FailsTheNthCallAndPassesObjectsBack) {
  // One count runs across the wrapper and the objects it hands out: Add 1, Child 2, the child's
  // failing Add 3, the get of Total 4 and Absorb 5.
  FaultInjector injector({.failOnCall = 3});
  const Variant wrapped(injector.wrap(counter().toObject()));
  EXPECT_EQ(call(wrapped, "Add", {Variant(1.0), Variant(int16_t{1})}).toDouble(), 1.0);
  const Variant child = call(wrapped, "Child");  // call 2; the child is wrapped too
  EXPECT_THROW(call(child, "Add", {Variant(1.0), Variant(int16_t{1})}), Error);  // call 3
  EXPECT_EQ(get(child, "Total").toDouble(), 0.0);  // the failed call never reached it
  call(wrapped, "Absorb", {child});  // the server sees through the wrapper
  // The failed call is counted as well. The list of names starts at 0, so entry 2 is the third
  // call.
  EXPECT_EQ(injector.calls(), 5);
  EXPECT_EQ(injector.callNames()[2], "Add");
}

TEST(FaultInjector, FailsEveryCallOfOneName) {
  // The name is given in lower case and still matches Add. The code and text set here must reach
  // the caller unchanged.
  FaultInjector injector({.failMember = "add", .error = {0x80200001, "No closed loop"}});
  const Variant wrapped(injector.wrap(counter().toObject()));
  // Run twice to show that the fault stays in place after its first use.
  for (int i = 0; i < 2; ++i) {
    try {
      call(wrapped, "Add", {Variant(1.0), Variant(int16_t{1})});
      FAIL() << "Add should fail";
    } catch (const Error& error) {
      EXPECT_EQ(error.description(), "No closed loop");
      EXPECT_EQ(error.hresult(), 0x80200001u);
    }
  }
  // Calls of other names still pass through, and the total shows that neither Add reached the
  // counter.
  EXPECT_EQ(get(wrapped, "Total").toDouble(), 0.0);
}

TEST(MessageBox, HandlerReceivesTextAndTitle) {
  std::vector<std::string> shown;
  // The handler refers to the local `shown`, so the previous one is put back before the test ends.
  // This happens ahead of the ASSERT, which would leave the function early on failure.
  MessageBoxHandler previous =
      setMessageBoxHandler([&](const std::string& text, const std::string& title) { shown.push_back(title + "|" + text); });
  showMessageBox("Cannot start", "Zelmo");
  setMessageBoxHandler(previous);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Zelmo|Cannot start");
}

}  // namespace
}  // namespace automation
