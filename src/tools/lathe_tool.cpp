#include "automation/checked.h"
#include "cad/cad.h"
#include "component/zelmo3.h"
#include "lathe/insert_description.h"

namespace zelmo {

using automation::pointVariant;

namespace {

// The insert plate's thickness and the height of its middle: every cylinder is centred there, so it
// spans the plate, z 0 to 0.1.
constexpr double kPlateThickness = 0.1;
constexpr double kPlateMiddle = 0.05;

}  // namespace

Variant Zelmo3::MakeToolLathe(int16_t NumPoints, int16_t NumRad, Variant ToolPoints,
                              Variant ToolRadii) {
  InsertDescription insert(NumPoints, NumRad, std::move(ToolPoints), std::move(ToolRadii));
  RefreshDocument();
  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();

  if (NumPoints == 0) {
    // A round insert: a disc of triple 0. One of no size would make no tool at all, so it is
    // refused before anything changes.
    const Variant centre =
        pointVariant(insert.cornerX(0).toDouble(), insert.cornerY(0).toDouble(), kPlateMiddle);
    const Variant& radius = insert.cornerRadius(0);
    if (!(radius.toDouble() > 0)) throw automation::Error(automation::ErrorCode::InvalidArgument);
    CutSolid = modelSpace.addCylinder(centre, radius, Variant(kPlateThickness));
  } else {
    // An outline insert: the outline extruded to the plate, each corner of a positive radius
    // rounded by a cylinder united with it.
    const cad::Polyline outline(modelSpace.addPolyline(insert.ToolPoints));
    const cad::Region profile(modelSpace.addRegion(cad::entityList({outline.object()}))[0]);
    CutSolid = modelSpace.addExtrudedSolid(profile.object(), Variant(kPlateThickness),
                                           Variant(int16_t{0}));
    insert.forEachCorner([&](int16_t k) {
      const Variant centre =
          pointVariant(insert.cornerX(k).toDouble(), insert.cornerY(k).toDouble(), kPlateMiddle);
      const Variant& radius = insert.cornerRadius(k);
      if (!(radius.toDouble() > 0)) return;
      const Variant corner = modelSpace.addCylinder(centre, radius, Variant(kPlateThickness));
      cad::Solid3d(CutSolid).boolean(Variant(cad::kUnion), corner);
    });
    outline.erase();
    profile.erase();
  }

  deletePreviousTool();
  ToolSolid = CutSolid;
  // The insert stands where its description put it; that place is the tool's origin.
  ToolX = ToolY = ToolZ = 0;
  callOwn("MoveTool", {Variant(int16_t{0}), Variant(int16_t{0}), Variant(0.0)});
  return ToolSolid;
}

}  // namespace zelmo
