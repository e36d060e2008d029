#pragma once

#include <cstdint>

namespace automation {

// Checked 16-bit signed arithmetic, as automation languages count with Integer: a result outside
// -32768..32767 raises Overflow.
int16_t checkedAdd(int16_t a, int16_t b);
int16_t checkedSubtract(int16_t a, int16_t b);
int16_t checkedMultiply(int16_t a, int16_t b);
// A count or index held in a wider integer, as a 16-bit one; outside the range: Overflow.
int16_t toInt16(int64_t value);

// Floating-point checks: a result that is not finite raises Overflow; division by zero raises
// DivisionByZero.
double checkFinite(double value);
double checkedDivide(double numerator, double denominator);

}  // namespace automation
