/*
 * Converts between points and variant arrays; elements are read in index order, so the first bad
 * one decides the error.
 */
#include "automation/point.h"

namespace automation {

Point3 toPoint3(const Variant& value) {
  const Array& array = value.array();
  return {array.at(0).toDouble(), array.at(1).toDouble(), array.at(2).toDouble()};
}

Variant pointVariant(double x, double y, double z) { return Variant(Array::ofDoubles({x, y, z})); }

}  // namespace automation
