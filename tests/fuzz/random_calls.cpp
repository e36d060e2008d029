/*
 * Turns the fuzzer's bytes into calls on a pool of objects. next() picks an object, then one of
 * its members, builds the arguments with value() and number(), and invokes the member;
 * keepObjects() puts the objects of a successful result back into the pool for later calls. At
 * least one object must be added first, or next() has nothing to call. Every choice is drawn from
 * the one byte stream in a fixed order, so an input replays the same choices, and adding or moving
 * a draw changes what saved inputs mean.
 */
#include "random_calls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fuzzing {

using automation::Array;
using automation::InvokeKind;
using automation::Variant;

namespace {

// The numbers hostile input is made of: the edges of the double range, of the modelling range and
// of the tolerances, zeros of both signs, and what is not a number.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Besides the extremes, the last entries sit at integer limits: 32767 fits in 16 bits while 32768
// and -32769 do not, and 2147483648 is one past the largest 32-bit value. The first entry is also
// what number() gives once the input has run out.
const double kSpecial[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           2.0,
                           3.0,
                           6.0,
                           10.0,
                           20.0,
                           100.0,
                           1e-7,
                           1e-6,
                           1e-3,
                           0.005,
                           1e3,
                           1e6,
                           -1e6,
                           1e7,
                           1e12,
                           1e16,
                           1e20,
                           1e50,
                           1e100,
                           1e300,
                           -1e300,
                           4.9e-324,
                           2.2e-308,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           kInf,
                           -kInf,
                           std::numeric_limits<double>::quiet_NaN(),
                           3.141592653589793,
                           6.283185307179586,
                           32767.0,
                           32768.0,
                           -32769.0,
                           2147483648.0};

// Among these are text that is not valid UTF-8, a name with a trailing blank, a line break inside
// a word, and a number too large for a double.
const char* const kWords[] = {"",    "PART", "ROTARYA", "1",        "3",    "BYLAYER", "CECOLOR",
                              "red", "0x1F", "tool",    "\xff\xfe", "a\nb", "PART ",   "1e999"};

}  // namespace

std::string RandomCall::text() const {
  std::string out = member ? member->name : "?";
  out += "(";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i].debugText();
  return out + ")";
}

// Null objects are dropped, and once 64 are held later ones are ignored, so the starting objects
// stay. Duplicates are not looked for: an object returned twice takes two places and is picked
// more often.
void RandomCalls::addObject(const automation::ObjectPtr& object) {
  if (object && pool_.size() < 64) pool_.push_back(object);
}

// The four sources are about equally likely. Only kSpecial yields NaN or an infinity, since
// ConsumeFloatingPoint stays between the lowest and the largest finite double.
double RandomCalls::number() {
  switch (data_.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return data_.PickValueInArray(kSpecial);
    case 1:
      return data_.ConsumeIntegralInRange(-200, 200);
    case 2:
      return data_.ConsumeFloatingPointInRange(-150.0, 150.0);
    default:
      return data_.ConsumeFloatingPoint<double>();
  }
}

Variant RandomCalls::value(const std::string& type, int depth) {
  // Mostly the kind the parameter declares, otherwise anything.
  int kind = data_.ConsumeIntegralInRange(0, 11);
  // About seven times in ten the declared type overrides the kind drawn above. An empty type or
  // "Object" matches no branch and keeps the random kind; an unlisted type name is taken for an
  // object type and gets some object of the pool, whatever its class.
  if (data_.ConsumeProbability<float>() < 0.7f) {
    if (type == "Double")
      kind = 5;
    else if (type == "Integer" || type == "Long")
      kind = 3;
    else if (type == "String")
      kind = 6;
    else if (type == "Boolean")
      kind = 2;
    else if (type == "Variant")
      kind = data_.ConsumeBool() ? 8 : 5;
    else if (!type.empty() && type != "Object")
      kind = 7;
  }
  switch (kind) {
    case 0:
      return Variant();
    case 1:
      return data_.ConsumeBool() ? Variant::null() : Variant::nothing();
    case 2:
      return Variant(data_.ConsumeBool());
    case 3:
      // The remainder keeps the sign, so 95 and -95 become 15 and -15 under 40. Under 32768 every
      // value stays as it is except -32768, which becomes 0.
      return Variant(data_.ConsumeIntegral<int16_t>() % (data_.ConsumeBool() ? 40 : 32768));
    case 4:
      return Variant(data_.ConsumeIntegral<int32_t>());
    case 5:
      return Variant(number());
    case 6:
      return Variant(data_.ConsumeBool() ? std::string(data_.PickValueInArray(kWords))
                                         : data_.ConsumeRandomLengthString(40));
    case 7:
      // Without this test, size() - 1 would wrap round to the largest size_t and the index would
      // run past the pool.
      if (pool_.empty()) return Variant::nothing();
      return Variant(pool_[data_.ConsumeIntegralInRange<size_t>(0, pool_.size() - 1)]);
    case 8: {
      // A point (three numbers), a list of points, or an array of any length and bound.
      const int shape = data_.ConsumeIntegralInRange(0, 3);
      // Shape 1 gives 0 to 24 numbers in threes; shapes 2 and 3 give 0 to 12, which need not make
      // whole points.
      size_t count = shape == 0   ? 3
                     : shape == 1 ? 3 * data_.ConsumeIntegralInRange<size_t>(0, 8)
                                  : data_.ConsumeIntegralInRange<size_t>(0, 12);
      // About one array in eight may be this long. When the input runs out midway, the rest of the
      // numbers are 0.0.
      if (shape == 3 && data_.ConsumeBool()) count = data_.ConsumeIntegralInRange<size_t>(0, 3000);
      std::vector<double> numbers;
      for (size_t i = 0; i < count; ++i) numbers.push_back(number());
      Array array = Array::ofDoubles(numbers);
      if (data_.ConsumeProbability<float>() < 0.1f) {
        std::vector<Variant> items;
        for (double n : numbers) items.emplace_back(n);
        // Any lower bound, up to the last one whose upper bound still fits in 32 bits.
        const auto highest = static_cast<int32_t>(std::min<int64_t>(
            std::numeric_limits<int32_t>::max(),
            int64_t{std::numeric_limits<int32_t>::max()} - static_cast<int64_t>(items.size()) + 1));
        // For three items highest is 2147483647 - 3 + 1 = 2147483645, so the last index is exactly
        // 2147483647. For none, the sum would be one too large and the minimum brings it back to
        // 2147483647.
        array = Array(data_.PickValueInArray({-1, 1, 2, -32768, 32767, highest}), std::move(items));
      }
      return Variant(std::move(array));
    }
    case 9:
      // Each level passes on one less, so from the default depth of 3 at most three of these
      // arrays nest; at 0 an empty Variant ends the recursion.
      if (depth > 0) {
        std::vector<Variant> items;
        const size_t count = data_.ConsumeIntegralInRange<size_t>(0, 6);
        for (size_t i = 0; i < count; ++i) items.push_back(value("", depth - 1));
        return Variant(Array(data_.ConsumeIntegralInRange(-2, 2), std::move(items)));
      }
      return Variant();
    case 10:
      // std::to_string writes six decimals, so 1e-7 arrives as "0.000000" and NaN as text.
      return Variant(std::to_string(number()));
    default:
      return Variant(static_cast<int16_t>(data_.ConsumeIntegralInRange(-2, 300)));
  }
}

// With the depth of 2 that next() passes, objects are found directly, in an array, or in an array
// within an array; deeper ones are left out.
void RandomCalls::keepObjects(const Variant& value, int depth) {
  if (value.type() == automation::VarType::Object) {
    addObject(value.toObject());
  } else if (value.isArray() && depth > 0) {
    for (const Variant& element : value.array().elements()) keepObjects(element, depth - 1);
  }
}

bool RandomCalls::next(RandomCall& call) {
  if (pool_.empty()) return false;
  call.target = pool_[data_.ConsumeIntegralInRange<size_t>(0, pool_.size() - 1)];
  const auto& members = call.target->typeInfo().members;
  call.args.clear();
  if (members.empty()) return false;
  call.member = &members[data_.ConsumeIntegralInRange<size_t>(0, members.size() - 1)];
  // Mostly the declared count, sometimes one more or less, or none.
  size_t count = call.member->params.size();
  // Thirteen of the sixteen choices keep the declared count. For a member with two parameters, 0
  // gives no argument, 1 gives three and 2 gives one.
  const int countChoice = data_.ConsumeIntegralInRange(0, 15);
  if (countChoice == 0)
    count = 0;
  else if (countChoice == 1)
    count += 1;
  else if (countChoice == 2 && count > 0)
    count -= 1;
  // The surplus argument has no declared parameter, so it gets an empty type, and with it any
  // kind, instead of reading past the end of params.
  for (size_t i = 0; i < count; ++i)
    call.args.push_back(value(i < call.member->params.size() ? call.member->params[i].type : ""));
  // A property is asked the way a host that does not know its kind asks.
  InvokeKind kind = call.member->kind;
  if (kind == InvokeKind::PropertyGet && data_.ConsumeBool())
    kind = InvokeKind::Method | InvokeKind::PropertyGet;
  // A failed call still makes next() return true; callers must read call.result to learn how it
  // went.
  call.result = call.target->invoke(call.member->id, kind, call.args);
  if (call.result.ok()) keepObjects(call.result.value, 2);
  return true;
}

}  // namespace fuzzing
