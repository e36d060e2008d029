#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;
class Array;

enum class VarType { Empty, Null, Boolean, Integer, Long, Double, String, Object, Array };

// "Integer", "Double", ...: the names automation languages give the kinds.
std::string_view typeName(VarType type);

// An automation variant. Values are copied; a copied Array is a new array with copies of the
// elements; an Object is a shared reference, so copies designate the same object. An Object variant
// holding no object is Nothing.
class Variant {
 public:
  Variant() = default;  // Empty
  explicit Variant(bool value) : value_(value) {}
  explicit Variant(int16_t value) : value_(value) {}
  explicit Variant(int32_t value) : value_(value) {}
  explicit Variant(double value) : value_(value) {}
  explicit Variant(std::string value) : value_(std::move(value)) {}
  explicit Variant(const char* value) : value_(std::string(value)) {}
  explicit Variant(ObjectPtr object) : value_(std::move(object)) {}
  explicit Variant(Array array);

  Variant(const Variant& other);
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant();

  static Variant null();
  static Variant nothing() { return Variant(ObjectPtr()); }

  VarType type() const;
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isNull() const { return type() == VarType::Null; }
  bool isObject() const { return type() == VarType::Object; }
  bool isArray() const { return type() == VarType::Array; }
  // Boolean, Integer, Long or Double.
  bool isNumber() const;

  // Conversions by the automation language's rules; each raises automation::Error:
  // toDouble: Empty 0, Boolean -1/0, numbers as they are, numeric String (invariant locale, spaces
  //   around allowed); Null: InvalidUseOfNull; other String, Object, Array: TypeMismatch; a
  //   non-finite result: Overflow.
  double toDouble() const;
  // toInteger / toLong: through toDouble, rounded half to even; outside the range: Overflow.
  int16_t toInteger() const;
  int32_t toLong() const;
  // toString: Integer/Long in decimal, Double with up to 15 significant digits and no trailing
  //   zeros, Boolean "True"/"False", Empty ""; Null: InvalidUseOfNull; Object, Array: TypeMismatch.
  std::string toString() const;
  // toBoolean: numbers non-zero true, "True"/"False" in any case, Empty false; Null:
  //   InvalidUseOfNull; anything else (numeric strings too): TypeMismatch.
  bool toBoolean() const;
  // toObject: the object held (may be Nothing); Empty: ObjectNotSet; any other kind: TypeMismatch.
  ObjectPtr toObject() const;
  // requireObject: like toObject, and Nothing raises ObjectNotSet too.
  ObjectPtr requireObject() const;

  // The array held; any other kind raises TypeMismatch.
  const Array& array() const;
  Array& array();

  // Element access v[i]: an Array outside its bounds raises SubscriptOutOfRange; anything that is
  // not an Array raises TypeMismatch. Returns a copy.
  Variant operator[](int32_t index) const;

  // Same kind and equal value; Objects compare by identity, Arrays element by element.
  bool operator==(const Variant& other) const;

  // "Empty", "Integer 3", "String \"a\"", ...: for test messages and diagnostics.
  std::string debugText() const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  // Arrays are boxed so that a Variant can hold an Array of Variants.
  using ArrayBox = std::unique_ptr<Array>;
  std::variant<std::monostate, NullTag, bool, int16_t, int32_t, double, std::string, ObjectPtr,
               ArrayBox>
      value_;
};

// A one-dimensional array of variants with a lower bound.
class Array {
 public:
  Array() = default;
  // Raises Overflow when the upper bound (lowerBound - 1 for no elements) leaves the 32-bit range.
  Array(int32_t lowerBound, std::vector<Variant> elements);
  // An array of Doubles with lower bound 0: the form points and coordinate lists take.
  static Array ofDoubles(std::initializer_list<double> values);
  static Array ofDoubles(const std::vector<double>& values);

  int32_t lowerBound() const { return lowerBound_; }
  // lowerBound - 1 for an empty array, as automation languages report it.
  int32_t upperBound() const {
    return static_cast<int32_t>(int64_t{lowerBound_} + static_cast<int64_t>(elements_.size()) - 1);
  }
  size_t size() const { return elements_.size(); }

  // The element at `index` (by the array's own bounds); outside them: SubscriptOutOfRange.
  const Variant& at(int32_t index) const;
  Variant& at(int32_t index);

  const std::vector<Variant>& elements() const { return elements_; }
  std::vector<Variant>& elements() { return elements_; }

  bool operator==(const Array& other) const = default;

 private:
  int32_t lowerBound_ = 0;
  std::vector<Variant> elements_;
};

// Variant arithmetic: Null if either side is Null; Empty counts as Integer 0; numeric strings count
// as Double; Integer with Integer gives Integer, widened to Long on overflow and Long to Double;
// any Double gives Double. Raises TypeMismatch for Objects, Arrays and non-numeric strings, Overflow
// for a result that is not finite.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
// Division always gives a Double (Null if either side is Null); a zero divisor raises
// DivisionByZero, 0 / 0 included.
Variant operator/(const Variant& a, const Variant& b);

}  // namespace automation
