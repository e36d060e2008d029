#pragma once

// The modelling part of the geometry kernel of the embedded CAD application, by concern: value types
// and conventions (types.h), curves and wires (curves.h), loops and regions (regions.h), sweeps,
// revolutions and primitives (sweeps.h), Booleans of shapes (booleans.h), placements (placements.h),
// measures (measures.h) and the opaque solid of a 3dSolid (solid.h). Plain C++ over Open CASCADE, no
// automation types.

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/curves.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/placements.h"
#include "embedded_cad/kernel/regions.h"
#include "embedded_cad/kernel/solid.h"
#include "embedded_cad/kernel/sweeps.h"
#include "embedded_cad/kernel/types.h"
