#pragma once

// The host's description of a lathe insert, as MakeToolLathe and the lathe sweeps receive it:
// `NumPoints`, `NumRad`, the outline `ToolPoints` (a CoordList x0, y0, z0, x1, ...) and the corner
// triples `ToolRadii` (cx, cy, r for corner k at elements 3k, 3k+1, 3k+2; a round insert's disc is
// triple 0). Elements are addressed the way the component counts: indexes in checked 16-bit
// arithmetic (Overflow outside -32768..32767), read by each array's own bounds (Subscript out of
// range past its end, Type mismatch for a value that is no array), so every operation reading an
// insert fails alike on a short or malformed description.

#include <cstdint>
#include <utility>

#include "automation/checked.h"
#include "automation/variant.h"

namespace zelmo {

class InsertDescription {
 public:
  // Takes copies: the host's arrays are never changed.
  InsertDescription(int16_t NumPoints, int16_t NumRad, automation::Variant ToolPoints,
                    automation::Variant ToolRadii)
      : NumPoints(NumPoints),
        NumRad(NumRad),
        ToolPoints(std::move(ToolPoints)),
        ToolRadii(std::move(ToolRadii)) {}

  // Outline point i's x and y, which a sweep may shift in place.
  automation::Variant& pointX(int16_t i) { return element(ToolPoints, i, 0); }
  automation::Variant& pointY(int16_t i) { return element(ToolPoints, i, 1); }
  // Corner k's centre and radius, as the host gave them.
  const automation::Variant& cornerX(int16_t k) { return element(ToolRadii, k, 0); }
  const automation::Variant& cornerY(int16_t k) { return element(ToolRadii, k, 1); }
  const automation::Variant& cornerRadius(int16_t k) { return element(ToolRadii, k, 2); }

  // Calls body(i) for the outline points 0 to NumPoints inclusive (none when it is negative).
  template <class Body>
  void forEachPoint(Body&& body) const {
    for (int16_t i = 0; i <= NumPoints; i = automation::checkedAdd(i, 1)) body(i);
  }
  // Calls body(k) for the corners 0 to NumRad - 1.
  template <class Body>
  void forEachCorner(Body&& body) const {
    const int16_t last = automation::checkedSubtract(NumRad, 1);
    for (int16_t k = 0; k <= last; k = automation::checkedAdd(k, 1)) body(k);
  }

  const int16_t NumPoints;
  const int16_t NumRad;
  automation::Variant ToolPoints;
  automation::Variant ToolRadii;

 private:
  // Element 3·item + part of `values`.
  static automation::Variant& element(automation::Variant& values, int16_t item, int16_t part) {
    const int16_t index = automation::checkedAdd(automation::checkedMultiply(3, item), part);
    return values.array().at(index);
  }
};

}  // namespace zelmo
