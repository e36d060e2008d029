#include "embedded_cad/kernel/support.h"

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <OSD.hxx>
#include <mutex>

namespace embedded_cad::kernel {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { OSD::SetSignal(Standard_False); });
}

namespace detail {

Bnd_Box looseBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  // The optimal box: the quick one takes a torus whose minor parameter runs outside [0, 2π] (an
  // exact revolved disc, -π/2 to 3π/2) for the circle it starts from, and a tile or tool boxed so
  // would be missed by the cuts that meet it.
  if (!shape.IsNull()) BRepBndLib::AddOptimal(shape, box, /*useTriangulation=*/false, /*useShapeTolerance=*/true);
  return box;
}

Bnd_Box geometryBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  if (!shape.IsNull()) BRepBndLib::AddOptimal(shape, box, /*useTriangulation=*/false, /*useShapeTolerance=*/false);
  return box;
}

void requireValidSolid(const char* what, const TopoDS_Shape& shape) {
  if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_SOLID).More() ||
      !BRepCheck_Analyzer(shape).IsValid()) {
    operationFailed(what, "the result is not a valid solid");
  }
}

}  // namespace detail
}  // namespace embedded_cad::kernel
