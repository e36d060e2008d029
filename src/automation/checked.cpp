/*
 * Computes each 16-bit operation in 64 bits, where it cannot overflow, and narrows it through one
 * range check: 300 * 200 gives 60000, which toInt16 refuses.
 */
#include "automation/checked.h"

#include <cmath>

#include "automation/error.h"

namespace automation {

int16_t toInt16(int64_t value) {
  if (value < INT16_MIN || value > INT16_MAX) throw Error(ErrorCode::Overflow);
  return static_cast<int16_t>(value);
}

int16_t checkedAdd(int16_t a, int16_t b) { return toInt16(int64_t{a} + b); }
int16_t checkedSubtract(int16_t a, int16_t b) { return toInt16(int64_t{a} - b); }
int16_t checkedMultiply(int16_t a, int16_t b) { return toInt16(int64_t{a} * b); }

double checkFinite(double value) {
  if (!std::isfinite(value)) throw Error(ErrorCode::Overflow);
  return value;
}

double checkedDivide(double numerator, double denominator) {
  // Tested before dividing; otherwise 1/0 or 0/0 would reach checkFinite and raise Overflow
  // instead.
  if (denominator == 0.0) throw Error(ErrorCode::DivisionByZero);
  return checkFinite(numerator / denominator);
}

}  // namespace automation
