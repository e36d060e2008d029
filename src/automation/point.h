#pragma once

#include "automation/variant.h"

namespace automation {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

// Reads a point from a variant holding an array, by index 0, 1 and 2, each converted to a double.
// Raises TypeMismatch when it holds no array, SubscriptOutOfRange when an index is missing (also
// for an array whose lower bound is not 0), and the conversion errors of Variant::toDouble.
Point3 toPoint3(const Variant& value);

// An array of three Doubles with lower bound 0.
Variant pointVariant(double x, double y, double z);
inline Variant pointVariant(const Point3& p) { return pointVariant(p.x, p.y, p.z); }

}  // namespace automation
