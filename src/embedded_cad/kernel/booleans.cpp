#include "embedded_cad/kernel/booleans.h"

#include <BRepAlgoAPI_BooleanOperation.hxx>
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <Bnd_Box.hxx>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace detail {
namespace {

// Below this a common volume is a touching contact, not an interference.
constexpr double kVolumeEpsilon = 1e-9;

Bnd_Box looseBox(const TopoDS_Shape& shape) {
  Bnd_Box box;
  if (!shape.IsNull()) BRepBndLib::Add(shape, box, false);
  return box;
}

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

// Runs one Open CASCADE Boolean, history off and inputs untouched.
TopoDS_Shape plainBoolean(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                          BOPAlgo_Operation operation) {
  TopTools_ListOfShape arguments, tools;
  arguments.Append(a);
  tools.Append(b);
  BRepAlgoAPI_BooleanOperation bop;
  bop.SetArguments(arguments);
  bop.SetTools(tools);
  bop.SetOperation(operation);
  bop.SetToFillHistory(false);
  bop.SetNonDestructive(true);
  bop.Build();
  if (!bop.IsDone() || bop.HasErrors()) operationFailed(what, "Open CASCADE could not compute it");
  return bop.Shape();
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
    const TopoDS_Shape raw = plainBoolean("solid Boolean", a, b, bop);
    // Merging same-domain faces keeps the workpiece from fragmenting cut after cut (the difference
    // between linear and quadratic growth); the merger is sometimes wrong, so its result is
    // checked.
    const TopoDS_Shape merged = unified(raw);
    if (!merged.IsNull() && BRepCheck_Analyzer(merged).IsValid()) return merged;
    if (!BRepCheck_Analyzer(raw).IsValid())
      operationFailed("solid Boolean", "the result is not valid");
    return raw;
  });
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
