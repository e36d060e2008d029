#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

Variant Zelmo3::ToolExtrudeLine(Variant point1, Variant point2, Variant point3, Variant point4,
                                Variant point5, double z) {
  RefreshDocument();

  // Reshape the work polyline into the slot outline: flanks 0-1 and 2-3, half circles 1-2 and 3-4.
  const cad::Polyline outline(ToolPoly);
  outline.setVisible(false);
  outline.setCoordinate(0, point1);
  outline.setCoordinate(1, point2);
  outline.setCoordinate(2, point3);
  outline.setCoordinate(3, point4);
  outline.setCoordinate(4, point5);
  outline.setBulge(1, Variant(1.0));
  outline.setBulge(3, Variant(1.0));
  outline.setElevation(Variant(z));

  const cad::Document document(AcadDoc);
  const cad::Group part = document.group("PART");
  const cad::ModelSpace modelSpace = document.modelSpace();

  // A subtraction consumes its cut solid, so every member gets a fresh one.
  cad::forEachMember(part, [&](int16_t i) {
    const cad::Region region(modelSpace.addRegion(cad::entityList({outline.object()}))[0]);
    CutSolid = modelSpace.addExtrudedSolid(region.object(), Variant(ToolLength), Variant(int16_t{0}));
    region.erase();
    const cad::Solid3d member = part.solid(i);
    member.boolean(Variant(cad::kSubtraction), CutSolid);
    member.update();
  });

  return Variant(int16_t{1});
}

}  // namespace zelmo
