#include "embedded_cad/kernel/booleans.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace detail {
namespace {

bool boxesMeet(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  const Bnd_Box boxA = looseBox(a);
  const Bnd_Box boxB = looseBox(b);
  return !boxA.IsVoid() && !boxB.IsVoid() && !boxA.IsOut(boxB);
}

}  // namespace

BOPAlgo_Operation bopOf(BooleanOperation operation) {
  switch (operation) {
    case BooleanOperation::kUnion:
      return BOPAlgo_FUSE;
    case BooleanOperation::kIntersection:
      return BOPAlgo_COMMON;
    case BooleanOperation::kSubtraction:
      return BOPAlgo_CUT;
  }
  invalidInput();
}

}  // namespace detail

using namespace detail;

TopoDS_Shape solidBoolean(const TopoDS_Shape& a, const TopoDS_Shape& b,
                          BooleanOperation operation) {
  return protect("solid Boolean", [&]() -> TopoDS_Shape {
    const BOPAlgo_Operation bop = bopOf(operation);
    if (!boxesMeet(a, b)) {
      switch (operation) {
        case BooleanOperation::kUnion: {
          TopoDS_Compound both = emptyCompound();
          BRep_Builder builder;
          if (!a.IsNull()) builder.Add(both, a);
          if (!b.IsNull()) builder.Add(both, b);
          return both;
        }
        case BooleanOperation::kIntersection:
          return emptyCompound();
        case BooleanOperation::kSubtraction:
          return orEmpty(a);
      }
    }
    // Merging same-domain faces keeps the workpiece from fragmenting cut after cut (the difference
    // between linear and quadratic growth).
    return checkedBoolean("solid Boolean", a, b, bop);
  });
}

TopoDS_Compound compoundOf(const std::vector<TopoDS_Shape>& shapes) {
  TopoDS_Compound all = emptyCompound();
  BRep_Builder builder;
  for (const TopoDS_Shape& shape : shapes)
    if (!shape.IsNull()) builder.Add(all, shape);
  return all;
}

std::optional<TopoDS_Shape> interference(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  return protect("interference", [&]() -> std::optional<TopoDS_Shape> {
    // solidBoolean skips solids whose boxes do not meet and gives an empty compound for them.
    const TopoDS_Shape common = solidBoolean(a, b, BooleanOperation::kIntersection);
    // Touching solids give a compound of faces or edges and no solid.
    TopoDS_Compound solids = emptyCompound();
    BRep_Builder builder;
    bool any = false;
    for (TopExp_Explorer it(common, TopAbs_SOLID); it.More(); it.Next()) {
      if (volume(it.Current()) > kVolumeEpsilon) {
        builder.Add(solids, it.Current());
        any = true;
      }
    }
    if (!any) return std::nullopt;
    return solids;
  });
}

}  // namespace embedded_cad::kernel
