/*
 * Pins down how a Variant converts, adds, subtracts and divides, and how arrays, points and the
 * checked numeric helpers treat their limits. Several tests walk a local table of inputs and
 * expected results and print debugText() of the input, so a failing row can be told from its
 * neighbours. Failures take one path: errorOf runs a lambda and returns the code of the automation
 * error it raised, which is compared with code() of the expected ErrorCode. The tests share no
 * variables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "automation/checked.h"
#include "automation/error.h"
#include "automation/point.h"
#include "automation/variant.h"

namespace automation {
namespace {

// Runs `action` and returns the code of the automation error it raised (0 when none).
uint32_t errorOf(const std::function<void()>& action) {
  // Only an automation Error is turned into a code. An exception of another type leaves this
  // function and fails the test, so it cannot pass for an expected failure.
  try {
    action();
  } catch (const Error& error) {
    return error.hresult();
  }
  return 0;
}

constexpr uint32_t code(ErrorCode c) { return static_cast<uint32_t>(c); }

TEST(VariantConversion, ToDouble) {
  struct Case {
    Variant value;
    double expected;
  };
  // True counts as -1, not 1, and an empty variant as 0. Text may have blanks around the number,
  // an exponent, a plus sign and no digit before the point.
  const Case cases[] = {
      {Variant(), 0.0},
      {Variant(true), -1.0},
      {Variant(false), 0.0},
      {Variant(int16_t{-7}), -7.0},
      {Variant(int32_t{100000}), 100000.0},
      {Variant(2.5), 2.5},
      {Variant("12"), 12.0},
      {Variant("  -2.5e1 "), -25.0},
      {Variant("+.5"), 0.5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.toDouble(), c.expected) << c.value.debugText();
}

TEST(VariantConversion, ToDoubleFailures) {
  struct Case {
    Variant value;
    ErrorCode expected;
  };
  // The text "inf" is no number here, although the C library's parser takes it, and a comma is no
  // decimal point. "1e999" is well formed but too large for a double, so it overflows where "abc"
  // mismatches; an infinity already held as a double overflows too.
  const Case cases[] = {
      {Variant::null(), ErrorCode::InvalidUseOfNull},
      {Variant("abc"), ErrorCode::TypeMismatch},
      {Variant("1,5"), ErrorCode::TypeMismatch},
      {Variant("inf"), ErrorCode::TypeMismatch},
      {Variant(""), ErrorCode::TypeMismatch},
      {Variant("1e999"), ErrorCode::Overflow},
      {Variant(Array::ofDoubles({1})), ErrorCode::TypeMismatch},
      {Variant::nothing(), ErrorCode::TypeMismatch},
      {Variant(std::numeric_limits<double>::infinity()), ErrorCode::Overflow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorOf([&] { c.value.toDouble(); }), code(c.expected)) << c.value.debugText();
}

TEST(VariantConversion, ToIntegerRoundsHalfToEvenAndChecksRange) {
  struct Case {
    Variant value;
    int16_t expected;
  };
  // A half goes to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. Rounding comes
  // before the range check, so -32768.4 becomes -32768 and still fits.
  const Case cases[] = {
      {Variant(0.5), 0},       {Variant(1.5), 2},      {Variant(2.5), 2},
      {Variant(-2.5), -2},     {Variant(2.51), 3},     {Variant("3.5"), 4},
      {Variant(32767.0), 32767}, {Variant(-32768.4), -32768}, {Variant(true), -1},
      {Variant(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.toInteger(), c.expected) << c.value.debugText();

  // Halfway between 32767 and 32768 the even one is 32768, one more than an int16_t holds.
  EXPECT_EQ(errorOf([] { Variant(32767.5).toInteger(); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { Variant(int32_t{40000}).toInteger(); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { Variant(3e9).toLong(); }), code(ErrorCode::Overflow));
  EXPECT_EQ(Variant(int32_t{40000}).toLong(), 40000);
  EXPECT_EQ(Variant(-0.5).toLong(), 0);
}

TEST(VariantConversion, ToString) {
  struct Case {
    Variant value;
    const char* expected;
  };
  // Doubles are written with at most 15 significant digits, which is why 0.1 stays "0.1" and a
  // third ends after fifteen threes. Negative zero loses its sign.
  const Case cases[] = {
      {Variant(int16_t{3}), "3"},       {Variant(int32_t{-70000}), "-70000"},
      {Variant(2.5), "2.5"},            {Variant(0.1), "0.1"},
      {Variant(1.0 / 3.0), "0.333333333333333"},
      {Variant(100.0), "100"},          {Variant(-0.0), "0"},
      {Variant(true), "True"},          {Variant(false), "False"},
      {Variant(), ""},                  {Variant("text"), "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.toString(), c.expected) << c.value.debugText();

  EXPECT_EQ(errorOf([] { Variant::null().toString(); }), code(ErrorCode::InvalidUseOfNull));
  EXPECT_EQ(errorOf([] { Variant(Array()).toString(); }), code(ErrorCode::TypeMismatch));
  EXPECT_EQ(errorOf([] { Variant::nothing().toString(); }), code(ErrorCode::TypeMismatch));
}

TEST(VariantConversion, ToBoolean) {
  EXPECT_TRUE(Variant(int16_t{2}).toBoolean());
  EXPECT_FALSE(Variant(0.0).toBoolean());
  EXPECT_TRUE(Variant("tRUE").toBoolean());
  EXPECT_FALSE(Variant("False").toBoolean());
  EXPECT_FALSE(Variant().toBoolean());
  // Text converts only as the words true and false, in either case; even "1" is refused, although
  // the number 1 would be true.
  EXPECT_EQ(errorOf([] { Variant("yes").toBoolean(); }), code(ErrorCode::TypeMismatch));
  EXPECT_EQ(errorOf([] { Variant("1").toBoolean(); }), code(ErrorCode::TypeMismatch));
  EXPECT_EQ(errorOf([] { Variant::null().toBoolean(); }), code(ErrorCode::InvalidUseOfNull));
}

TEST(VariantConversion, Objects) {
  // An empty variant fails already in toObject, whereas nothing() passes it as a null pointer and
  // fails only in requireObject.
  EXPECT_EQ(errorOf([] { Variant().toObject(); }), code(ErrorCode::ObjectNotSet));
  EXPECT_EQ(errorOf([] { Variant::nothing().requireObject(); }), code(ErrorCode::ObjectNotSet));
  EXPECT_EQ(errorOf([] { Variant(1.0).toObject(); }), code(ErrorCode::TypeMismatch));
  EXPECT_EQ(Variant::nothing().toObject(), nullptr);
}

TEST(VariantArithmetic, Table) {
  struct Case {
    Variant a, b;
    bool subtract;
    Variant expected;
  };
  // A result that outgrows its type moves to the next wider one instead of failing: 32767 + 1
  // becomes the int32_t 32768, and 2147483647 + 1 becomes a double. Text operands make the result
  // a double, so 10 - "4" is 6.0. True is -1, hence True + 1 = 0, and two empty operands give an
  // int16_t zero.
  const Case cases[] = {
      {Variant(int16_t{2}), Variant(int16_t{3}), false, Variant(int16_t{5})},
      {Variant(int16_t{32767}), Variant(int16_t{1}), false, Variant(int32_t{32768})},
      {Variant(int16_t{-32768}), Variant(int16_t{1}), true, Variant(int32_t{-32769})},
      {Variant(int32_t{2147483647}), Variant(int16_t{1}), false, Variant(2147483648.0)},
      {Variant(int16_t{1}), Variant(0.5), false, Variant(1.5)},
      {Variant(), Variant(int16_t{4}), true, Variant(int16_t{-4})},
      {Variant(), Variant(), false, Variant(int16_t{0})},
      {Variant("2.5"), Variant(int16_t{1}), false, Variant(3.5)},
      {Variant(int16_t{10}), Variant("4"), true, Variant(6.0)},
      {Variant(true), Variant(int16_t{1}), false, Variant(int16_t{0})},
  };
  for (const Case& c : cases) {
    const Variant result = c.subtract ? c.a - c.b : c.a + c.b;
    EXPECT_EQ(result, c.expected) << c.a.debugText() << (c.subtract ? " - " : " + ")
                                  << c.b.debugText() << " gave " << result.debugText();
  }
}

TEST(VariantArithmetic, NullAndErrors) {
  EXPECT_TRUE((Variant::null() + Variant(1.0)).isNull());
  EXPECT_TRUE((Variant(int16_t{1}) - Variant::null()).isNull());
  EXPECT_EQ(errorOf([] { Variant("x") + Variant(1.0); }), code(ErrorCode::TypeMismatch));
  EXPECT_EQ(errorOf([] { Variant(Array()) - Variant(1.0); }), code(ErrorCode::TypeMismatch));
  // A double has no wider type to move to, so a sum of 3.4e308, past the largest double of about
  // 1.8e308, is an error and not an infinity.
  EXPECT_EQ(errorOf([] { Variant(1.7e308) + Variant(1.7e308); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { Variant(-1.7e308) - Variant(1.7e308); }), code(ErrorCode::Overflow));
}

TEST(VariantArithmetic, DivisionGivesADouble) {
  EXPECT_EQ(Variant(int16_t{3}) / Variant(int16_t{2}), Variant(1.5));
  EXPECT_EQ(Variant("-1") / Variant(int32_t{4}), Variant(-0.25));
  // Null wins over the zero divisor: the result is Null and no division error is raised.
  EXPECT_TRUE((Variant::null() / Variant(int16_t{0})).isNull());
  EXPECT_EQ(errorOf([] { Variant(1.0) / Variant(); }), code(ErrorCode::DivisionByZero));
  // Zero over zero also counts as a division by zero, so no NaN comes out.
  EXPECT_EQ(errorOf([] { Variant(int16_t{0}) / Variant(0.0); }), code(ErrorCode::DivisionByZero));
  EXPECT_EQ(errorOf([] { Variant(1e308) / Variant(1e-308); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { Variant("x") / Variant(1.0); }), code(ErrorCode::TypeMismatch));
}

TEST(VariantArray, LowerBoundAndElementAccess) {
  Variant v(Array(1, {Variant(10.0), Variant(20.0), Variant(30.0)}));
  EXPECT_EQ(v.array().lowerBound(), 1);
  EXPECT_EQ(v.array().upperBound(), 3);
  EXPECT_EQ(v[1].toDouble(), 10.0);
  EXPECT_EQ(v[3].toDouble(), 30.0);
  EXPECT_EQ(errorOf([&] { v[0]; }), code(ErrorCode::SubscriptOutOfRange));
  EXPECT_EQ(errorOf([&] { v[4]; }), code(ErrorCode::SubscriptOutOfRange));
  EXPECT_EQ(errorOf([] { Variant(1.0)[0]; }), code(ErrorCode::TypeMismatch));
  // An empty array ends one below its start: 5 + 0 - 1 = 4.
  EXPECT_EQ(Array(5, {}).upperBound(), 4);
}

TEST(VariantArray, BoundsOutsideThe32BitRangeAreAnOverflow) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  // The upper bound is lower + count - 1 and must fit an int32_t. One element at kMax ends at
  // kMax, two would end one past it. At kMin it is the empty array that fails, since its upper
  // bound would be kMin - 1.
  EXPECT_EQ(Array(kMax, {Variant(1.0)}).upperBound(), kMax);
  EXPECT_EQ(errorOf([] { Array(kMax, {Variant(1.0), Variant(2.0)}); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { Array(kMin, {}); }), code(ErrorCode::Overflow));
  EXPECT_EQ(Array(kMin, {Variant(1.0)}).upperBound(), kMin);
}

TEST(VariantArray, CopyingCopiesTheArray) {
  Variant original(Array::ofDoubles({1, 2, 3}));
  Variant copy = original;
  copy.array().at(0) = Variant(99.0);
  EXPECT_EQ(original[0].toDouble(), 1.0);
  EXPECT_EQ(copy[0].toDouble(), 99.0);
  Variant nested(Array(0, {original, Variant("x")}));
  Variant nestedCopy = nested;
  // The write goes two levels down, into the array held by element 0 of the outer one. The
  // original keeps its 2.0 there only if copying is deep.
  nestedCopy.array().at(0).array().at(1) = Variant(-1.0);
  EXPECT_EQ(nested[0][1].toDouble(), 2.0);
}

TEST(Point3Conversion, ReadsIndexesZeroToTwo) {
  // Each coordinate is converted on its own, so an integer, numeric text and a double may be mixed
  // in one point.
  const Point3 p = toPoint3(Variant(Array(0, {Variant(int16_t{10}), Variant("20"), Variant(5.5)})));
  EXPECT_EQ(p.x, 10.0);
  EXPECT_EQ(p.y, 20.0);
  EXPECT_EQ(p.z, 5.5);
  // A point with lower bound 1 has no element 0.
  EXPECT_EQ(errorOf([] { toPoint3(Variant(Array(1, {Variant(1.0), Variant(2.0), Variant(3.0)}))); }),
            code(ErrorCode::SubscriptOutOfRange));
  EXPECT_EQ(errorOf([] { toPoint3(Variant(Array::ofDoubles({1, 2}))); }),
            code(ErrorCode::SubscriptOutOfRange));
  EXPECT_EQ(errorOf([] { toPoint3(Variant(1.0)); }), code(ErrorCode::TypeMismatch));
}

TEST(Checked, SixteenBitArithmetic) {
  EXPECT_EQ(checkedAdd(32766, 1), 32767);
  EXPECT_EQ(errorOf([] { checkedAdd(32767, 1); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { checkedSubtract(-32768, 1); }), code(ErrorCode::Overflow));
  // 3 x 10923 = 32769 is past 32767, while 3 x 10922 = 32766 below is the largest multiple of 3
  // that fits with room for one more.
  EXPECT_EQ(errorOf([] { checkedMultiply(3, 10923); }), code(ErrorCode::Overflow));
  EXPECT_EQ(checkedMultiply(3, 10922), 32766);
  EXPECT_EQ(errorOf([] { toInt16(32768); }), code(ErrorCode::Overflow));
  EXPECT_EQ(toInt16(-32768), -32768);
}

TEST(Checked, FloatingPoint) {
  // A NaN is reported as an overflow, the same code as for a quotient that is too large.
  EXPECT_EQ(errorOf([] { checkFinite(std::nan("")); }), code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([] { checkedDivide(1.0, 0.0); }), code(ErrorCode::DivisionByZero));
  EXPECT_EQ(errorOf([] { checkedDivide(1e308, 1e-308); }), code(ErrorCode::Overflow));
  EXPECT_EQ(checkedDivide(1.0, 4.0), 0.25);
}

TEST(Errors, CodesAndWords) {
  const Error error(ErrorCode::SubscriptOutOfRange);
  // The text form is the full 32-bit code in hexadecimal, while what() carries the words alone.
  EXPECT_EQ(error.info().hresultText(), "0x800A0009");
  EXPECT_STREQ(error.what(), "Subscript out of range");
  EXPECT_EQ(Error(ErrorCode::ObjectNotSet).description(),
            "Object variable or With block variable not set");
  EXPECT_EQ(Error(ErrorCode::WrongArgumentCount).info().hresultText(), "0x800A01C2");
  EXPECT_EQ(cadFailure("No closed loop").info().hresultText(), "0x80200000");
}

}  // namespace
}  // namespace automation
