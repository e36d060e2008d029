#include "automation/variant.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "automation/checked.h"
#include "automation/error.h"
#include "automation/object.h"
#include "automation/type_info.h"

namespace automation {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A number in the invariant locale, spaces around allowed: "12", " -2.5e3 ", "+.5".
bool parseNumber(std::string_view text, double& out) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // The sign is taken off by hand because from_chars accepts no leading plus. The digit-or-point
  // test below then turns away a second sign, as in "+-5".
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars also takes "inf" and "nan", which are no numbers in an automation language.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
    return false;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12abc" stops at the "a" and is refused.
  if (end != text.data() + text.size()) return false;
  // from_chars leaves value untouched on a range error, so without this branch "1e999" would read
  // as 0. The copy into a string gives strtod the terminator a view lacks.
  if (ec == std::errc::result_out_of_range) {
    // Too large gives an infinity (so Overflow), too small underflows towards zero.
    value = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

double finiteOrOverflow(double value) {
  if (!std::isfinite(value)) throw Error(ErrorCode::Overflow);
  return value;
}

// Rounds half to even, as automation languages convert to whole numbers.
template <class Int>
Int roundToInt(double value) {
  // Rounding comes before the range test, so for int16_t 32767.4 becomes 32767 and fits, while
  // 32767.5 ties to the even 32768 and overflows.
  const double rounded = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
  // The condition is written as a negated "in range" so that NaN, which fails both comparisons,
  // raises Overflow too.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
    throw Error(ErrorCode::Overflow);
  // Must stay after the range test, since casting an out-of-range double to an integer is
  // undefined behaviour.
  return static_cast<Int>(rounded);
}

}  // namespace

std::string_view typeName(VarType type) {
  switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Boolean: return "Boolean";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Double: return "Double";
    case VarType::String: return "String";
    case VarType::Object: return "Object";
    case VarType::Array: return "Array";
  }
  return "?";
}

Variant::Variant(Array array) : value_(std::make_unique<Array>(std::move(array))) {}

// A unique_ptr cannot be copied, so an array gets a new box with copied elements; nested arrays
// come back through this constructor.
Variant::Variant(const Variant& other) {
  if (const auto* box = std::get_if<ArrayBox>(&other.value_))
    value_ = std::make_unique<Array>(**box);
  else
    std::visit(
        [this](const auto& v) {
          // The compile-time test keeps the box out of this generic assignment, which would not
          // compile for a unique_ptr.
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, ArrayBox>) value_ = v;
        },
        other.value_);
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is finished before the old value is released. If copying throws, the target is
    // unchanged, and other may be an element of this variant's own array.
    Variant copy(other);
    value_ = std::move(copy.value_);
  }
  return *this;
}

// Defined where Array is a complete type, which the unique_ptr needs to delete it.
Variant::~Variant() = default;

Variant Variant::null() {
  Variant v;
  v.value_ = NullTag{};
  return v;
}

VarType Variant::type() const {
  // The numbers are positions in the declaration of value_. Reordering or inserting alternatives
  // there means changing these cases; the default is the array box at index 8.
  switch (value_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Boolean;
    case 3: return VarType::Integer;
    case 4: return VarType::Long;
    case 5: return VarType::Double;
    case 6: return VarType::String;
    case 7: return VarType::Object;
    default: return VarType::Array;
  }
}

bool Variant::isNumber() const {
  const VarType t = type();
  return t == VarType::Boolean || t == VarType::Integer || t == VarType::Long ||
         t == VarType::Double;
}

double Variant::toDouble() const {
  switch (type()) {
    case VarType::Empty: return 0.0;
    case VarType::Null: throw Error(ErrorCode::InvalidUseOfNull);
    case VarType::Boolean: return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarType::Integer: return std::get<int16_t>(value_);
    case VarType::Long: return std::get<int32_t>(value_);
    // The constructor stores a double unchecked, so an infinity or NaN is caught here, at
    // conversion.
    case VarType::Double: return finiteOrOverflow(std::get<double>(value_));
    case VarType::String: {
      double value = 0;
      // "abc" is a TypeMismatch, but "1e999" parses to infinity and becomes Overflow on the next
      // line.
      if (!parseNumber(std::get<std::string>(value_), value)) throw Error(ErrorCode::TypeMismatch);
      return finiteOrOverflow(value);
    }
    case VarType::Object:
    case VarType::Array: break;
  }
  throw Error(ErrorCode::TypeMismatch);
}

int16_t Variant::toInteger() const {
  if (const auto* i = std::get_if<int16_t>(&value_)) return *i;
  // A Double 2.5 gives 2, True gives -1, and a Long 40000 raises Overflow.
  return roundToInt<int16_t>(toDouble());
}

int32_t Variant::toLong() const {
  if (const auto* i = std::get_if<int16_t>(&value_)) return *i;
  if (const auto* l = std::get_if<int32_t>(&value_)) return *l;
  return roundToInt<int32_t>(toDouble());
}

std::string Variant::toString() const {
  switch (type()) {
    case VarType::Empty: return "";
    case VarType::Null: throw Error(ErrorCode::InvalidUseOfNull);
    case VarType::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case VarType::Integer: return std::to_string(std::get<int16_t>(value_));
    case VarType::Long: return std::to_string(std::get<int32_t>(value_));
    case VarType::Double: {
      const double value = std::get<double>(value_);
      // Without this, negative zero would print as "-0".
      if (value == 0.0) return "0";  // also -0
      // The longest text has 22 characters: sign, digit, point, 14 more digits and an exponent
      // such as E-308.
      char text[32];
      // 15 significant digits, no trailing zeros, exponent form for very large or small values.
      std::snprintf(text, sizeof text, "%.15G", value);
      return text;
    }
    case VarType::String: return std::get<std::string>(value_);
    case VarType::Object:
    case VarType::Array: break;
  }
  throw Error(ErrorCode::TypeMismatch);
}

bool Variant::toBoolean() const {
  switch (type()) {
    case VarType::Empty: return false;
    case VarType::Null: throw Error(ErrorCode::InvalidUseOfNull);
    case VarType::Boolean: return std::get<bool>(value_);
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: return toDouble() != 0.0;
    case VarType::String: {
      const std::string& text = std::get<std::string>(value_);
      if (equalsIgnoreCase(text, "True")) return true;
      if (equalsIgnoreCase(text, "False")) return false;
      break;
    }
    case VarType::Object:
    case VarType::Array: break;
  }
  throw Error(ErrorCode::TypeMismatch);
}

ObjectPtr Variant::toObject() const {
  if (const auto* object = std::get_if<ObjectPtr>(&value_)) return *object;
  if (isEmpty()) throw Error(ErrorCode::ObjectNotSet);
  throw Error(ErrorCode::TypeMismatch);
}

ObjectPtr Variant::requireObject() const {
  ObjectPtr object = toObject();
  if (!object) throw Error(ErrorCode::ObjectNotSet);
  return object;
}

// The reference points into this variant's box and ends when the variant is assigned over or
// destroyed.
const Array& Variant::array() const {
  if (const auto* box = std::get_if<ArrayBox>(&value_)) return **box;
  throw Error(ErrorCode::TypeMismatch);
}

Array& Variant::array() {
  if (auto* box = std::get_if<ArrayBox>(&value_)) return **box;
  throw Error(ErrorCode::TypeMismatch);
}

// The index follows the array's own lower bound: with lower bound 1, v[1] is the first element.
Variant Variant::operator[](int32_t index) const { return array().at(index); }

bool Variant::operator==(const Variant& other) const {
  // No conversion takes place: Integer 1 and Double 1 are unequal. Two Nulls are equal here,
  // although Null propagates in arithmetic.
  if (type() != other.type()) return false;
  if (isArray()) return array() == other.array();
  if (isObject()) {
    const ObjectPtr a = std::get<ObjectPtr>(value_), b = std::get<ObjectPtr>(other.value_);
    // Two Nothings are equal, and Nothing differs from an object. This test also guards the
    // dereferences below.
    if (!a || !b) return a == b;
    return &a->identity() == &b->identity();
  }
  // Arrays and objects must be handled before this line, which would compare their pointers rather
  // than what they designate.
  return value_ == other.value_;
}

std::string Variant::debugText() const {
  switch (type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::String: return "String \"" + std::get<std::string>(value_) + "\"";
    case VarType::Object: return std::get<ObjectPtr>(value_) ? "Object" : "Nothing";
    case VarType::Array: {
      const Array& a = array();
      // Integer 1 and Empty in an array with lower bound 0 print as Array(0)[Integer 1, Empty].
      std::string text = "Array(" + std::to_string(a.lowerBound()) + ")[";
      for (size_t i = 0; i < a.size(); ++i)
        text += (i ? ", " : "") + a.elements()[i].debugText();
      return text + "]";
    }
    default: return std::string(typeName(type())) + " " + toString();
  }
}

Array::Array(int32_t lowerBound, std::vector<Variant> elements)
    : lowerBound_(lowerBound), elements_(std::move(elements)) {
  // Computed in 64 bits so it cannot wrap. Two elements from lower bound 2147483647 overflow, and
  // so does an empty array whose lower bound is the 32-bit minimum.
  const int64_t upper = static_cast<int64_t>(lowerBound_) + static_cast<int64_t>(elements_.size()) - 1;
  if (upper > std::numeric_limits<int32_t>::max() || upper < std::numeric_limits<int32_t>::min())
    throw Error(ErrorCode::Overflow);
}

const Variant& Array::at(int32_t index) const {
  // The 64-bit difference cannot wrap for bounds of opposite sign. With lower bound 1, index 1
  // gives offset 0 and index 0 gives -1, which is refused.
  const int64_t offset = static_cast<int64_t>(index) - lowerBound_;
  if (offset < 0 || offset >= static_cast<int64_t>(elements_.size()))
    throw Error(ErrorCode::SubscriptOutOfRange);
  return elements_[static_cast<size_t>(offset)];
}

Variant& Array::at(int32_t index) {
  // Reuses the const overload's bounds check; casting const away is allowed because this object is
  // not const here.
  return const_cast<Variant&>(static_cast<const Array&>(*this).at(index));
}

Array Array::ofDoubles(std::initializer_list<double> values) {
  return ofDoubles(std::vector<double>(values));
}

Array Array::ofDoubles(const std::vector<double>& values) {
  std::vector<Variant> elements;
  elements.reserve(values.size());
  for (double v : values) elements.emplace_back(v);
  return Array(0, std::move(elements));
}

namespace {

// Declared from narrowest to widest, because arithmetic() picks the wider rank with std::max.
enum class Rank { Integer, Long, Double };

// The arithmetic rank of an operand, Empty and Boolean counting as Integer, numeric strings as
// Double; anything else is a Type mismatch.
Rank rankOf(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer: return Rank::Integer;
    case VarType::Long: return Rank::Long;
    case VarType::Double:
    case VarType::String: return Rank::Double;
    // Null lands here too, so callers test eitherNull first.
    default: throw Error(ErrorCode::TypeMismatch);
  }
}

// True when either operand is Null, which propagates, but only through operands that could take
// part in arithmetic at all.
bool eitherNull(const Variant& a, const Variant& b) {
  if (!a.isNull() && !b.isNull()) return false;
  // Called for its exception alone: Null with an Object is a TypeMismatch, while Null with "abc"
  // passes, as the text is not parsed.
  if (!a.isNull()) rankOf(a);
  if (!b.isNull()) rankOf(b);
  return true;
}

template <class Op>
Variant arithmetic(const Variant& a, const Variant& b, Op op) {
  if (eitherNull(a, b)) return Variant::null();
  const Rank rank = std::max(rankOf(a), rankOf(b));
  if (rank != Rank::Double) {
    // Sums and differences of two 32-bit values are exact in 64 bits, so the result kind can be
    // chosen afterwards.
    const int64_t result = op(static_cast<int64_t>(a.toLong()), static_cast<int64_t>(b.toLong()));
    // Integer 32767 + 1 does not fit and falls through to Long 32768. Long operands never narrow:
    // Long 1 + Long 1 stays Long.
    if (rank == Rank::Integer && result >= INT16_MIN && result <= INT16_MAX)
      return Variant(static_cast<int16_t>(result));
    if (result >= INT32_MIN && result <= INT32_MAX) return Variant(static_cast<int32_t>(result));
    // Long 2147483647 + 1 arrives here and gives Double 2147483648.
    return Variant(static_cast<double>(result));
  }
  // Strings are added as numbers, not joined: "2" + "3" gives Double 5.
  return Variant(finiteOrOverflow(op(a.toDouble(), b.toDouble())));
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) {
  return arithmetic(a, b, [](auto x, auto y) { return x + y; });
}

Variant operator-(const Variant& a, const Variant& b) {
  return arithmetic(a, b, [](auto x, auto y) { return x - y; });
}

Variant operator/(const Variant& a, const Variant& b) {
  if (eitherNull(a, b)) return Variant::null();
  // Both kinds are checked before either value is converted, so an infinite Double over an Object
  // raises TypeMismatch rather than Overflow.
  rankOf(a);
  rankOf(b);
  return Variant(checkedDivide(a.toDouble(), b.toDouble()));
}

}  // namespace automation
