/*
 * Measures shapes by handing them to Open CASCADE's property, bounding and checking tools. A null
 * shape is answered before any of these is called, with zero, a default box or false.
 */
#include "embedded_cad/kernel/measures.h"

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {

using namespace detail;

double volume(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0.0;
  return protect("volume", [&] {
    double total = 0.0;
    // Visiting solids one by one keeps loose faces and open shells out of the sum;
    // VolumeProperties on the whole shape would integrate over those too.
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      total += props.Mass();
    }
    return total;
  });
}

double area(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0.0;
  return protect("area", [&] { return faceArea(shape); });
}

double length(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0.0;
  return protect("length", [&] {
    GProp_GProps props;
    BRepGProp::LinearProperties(shape, props);
    return props.Mass();
  });
}

BoundingBox boundingBox(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return {};
  return protect("bounding box", [&] {
    Bnd_Box box;
    // The two flags ignore any stored triangulation and the shape's tolerances, so meshing a shape
    // beforehand does not change its box.
    BRepBndLib::AddOptimal(shape, box, false, false);
    return detail::toBoundingBox(box);
  });
}

bool isValid(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return false;
  return protect("validity check",
                 [&] { return BRepCheck_Analyzer(shape).IsValid() == Standard_True; });
}

int faceCount(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return 0;
  // A face shared by two solids counts 1 here, while an explorer would meet it twice.
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  return faces.Extent();
}

}  // namespace embedded_cad::kernel
