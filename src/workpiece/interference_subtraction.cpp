#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

void Zelmo3::SubtractArcToolFromGroup() {
  // A Boolean consumes its operand, so each member loses its common volume with CutSolid, a solid
  // of its own, and CutSolid stays whole until every member is cut.
  const cad::Group part = cad::Document(AcadDoc).group("PART");
  cad::forEachMember(part, [&](int16_t i) {
    const cad::Solid3d member = part.solid(i);
    const Variant common = member.checkInterference(CutSolid, Variant(true));
    if (!common.toObject()) return;  // they do not overlap: left as it is
    member.boolean(Variant(cad::kSubtraction), common);
    member.update();
  });
  cad::Entity(CutSolid).erase();
}

}  // namespace zelmo
