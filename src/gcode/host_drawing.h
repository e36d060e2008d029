#pragma once

// What the G-code host does in the drawing itself, besides the component's calls and its cut
// directives: the rapid check and the clean-up of a move's construction entities. All of it goes
// through the CAD facade (cad/cad.h), on the drawing the component works in. Each member raises
// automation::Error when the CAD refuses.

#include <set>
#include <string>
#include <vector>

#include "cad/cad.h"
#include "gcode/vec3.h"

namespace gcode {

class HostDrawing {
 public:
  explicit HostDrawing(cad::Document document);

  // True when the prism of `outline` (a slot outline whose segments 1 and 3 are half circles:
  // horizontal at `bottom`, `height` high) or, for no outline, the vertical cylinder of `radius`
  // about `centre` from `bottom` up by `height`, shares a volume with a solid of group "PART"
  // (one that only touches it does not count). The probe and the common volume the CAD makes to
  // answer are deleted.
  bool meetsPart(const std::vector<Vec3>& outline, const Vec3& centre, double radius, double bottom,
                 double height) const;

  // How many entities model space holds: where the next entity goes.
  int32_t entityCount() const;
  // Deletes the entities of model space from index `first` on, except those whose handle is in
  // `kept` (read only when `kept` is not empty).
  void deleteFrom(int32_t first, const std::set<std::string>& kept) const;

 private:
  std::vector<cad::Solid3d> partSolids() const;

  cad::Document document_;
  cad::ModelSpace modelSpace_;
};

}  // namespace gcode
