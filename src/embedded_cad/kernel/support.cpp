#include "embedded_cad/kernel/support.h"

#include <BRepCheck_Analyzer.hxx>
#include <OSD.hxx>
#include <mutex>

namespace embedded_cad::kernel {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { OSD::SetSignal(Standard_False); });
}

namespace detail {

void requireValidSolid(const char* what, const TopoDS_Shape& shape) {
  if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_SOLID).More() ||
      !BRepCheck_Analyzer(shape).IsValid()) {
    operationFailed(what, "the result is not a valid solid");
  }
}

}  // namespace detail
}  // namespace embedded_cad::kernel
