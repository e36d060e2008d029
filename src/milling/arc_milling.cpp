#include "automation/checked.h"
#include "cad/cad.h"
#include "component/degree_factors.h"
#include "component/zelmo3.h"

namespace zelmo {

using automation::checkFinite;

void Zelmo3::ToolMillArc(Variant centerpoint, [[maybe_unused]] Variant EndPoint, Variant vpoint1,
                         Variant vpoint2, Variant vpoint3, Variant vpoint4, double r1, double r2,
                         double startangle, double endangle) {
  RefreshDocument();
  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();
  auto extrudeByToolLength = [&](const cad::Region& profile) {
    CutSolid =
        modelSpace.addExtrudedSolid(profile.object(), Variant(ToolLength), Variant(int16_t{0}));
  };

  if (startangle == endangle) {
    // A full circle: the ring between r2 and r1, or the disk of r1 when the tool reaches the
    // centre.
    const cad::CircleProfile profile = cad::addCircleProfile(modelSpace, centerpoint, r2, r1);
    extrudeByToolLength(profile.region);
    profile.region.erase();
    for (const Variant& circle : profile.circles) cad::Entity(circle).erase();
  } else {
    // An annular sector (r2 above 0) or a circular sector, closed by the host's two edges.
    const double start = checkFinite(startangle * kDegreeFactor);
    const double end = checkFinite(endangle * kDegreeFactor);
    std::vector<Variant> curves{
        modelSpace.addLine(vpoint1, vpoint2), modelSpace.addLine(vpoint3, vpoint4),
        modelSpace.addArc(centerpoint, Variant(r1), Variant(start), Variant(end))};
    if (r2 > 0)
      curves.push_back(modelSpace.addArc(centerpoint, Variant(r2), Variant(start), Variant(end)));
    const cad::Region profile(modelSpace.addRegion(cad::entityList(curves))[0]);
    extrudeByToolLength(profile);
    profile.erase();
    for (const Variant& curve : curves) cad::Entity(curve).erase();
  }

  callOwn("SubtractToolFromGroup");
}

}  // namespace zelmo
