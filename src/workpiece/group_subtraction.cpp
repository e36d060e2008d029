#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

void Zelmo3::SubtractToolFromGroup() {
  // Only the first member: operations that cut every member make a cut solid for each.
  const cad::Group part = cad::Document(AcadDoc).group("PART");
  const cad::Solid3d member = part.solid(0);
  member.boolean(Variant(cad::kSubtraction), CutSolid);
  member.update();
}

void Zelmo3::subtract(automation::ObjectPtr tool) {
  // Held for the call only; nothing changes.
  (void)tool;
}

}  // namespace zelmo
