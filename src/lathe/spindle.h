#pragma once

// The spindle of the lathe convention: the drawing's X axis. Every turning cut is a profile in the
// plane z = 0 revolved about it by the 16-bit integer 360, which the CAD application takes as a
// full turn.

#include "automation/point.h"
#include "cad/cad.h"

namespace zelmo::lathe {

inline automation::Variant revolveAboutSpindle(const cad::ModelSpace& modelSpace,
                                               const cad::Region& profile) {
  return modelSpace.addRevolvedSolid(profile.object(), automation::pointVariant(0, 0, 0),
                                     automation::pointVariant(1, 0, 0),
                                     automation::Variant(int16_t{360}));
}

}  // namespace zelmo::lathe
