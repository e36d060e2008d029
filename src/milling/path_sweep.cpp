#include <cmath>
#include <numbers>

#include "automation/checked.h"
#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

using automation::checkFinite;
using automation::pointVariant;

namespace {

// The direction angle of a move: the arctangent of its slope, in (−π/2, π/2), so a move and its
// reverse get the same angle. A move along Y (no X change) takes the arctangent's limit, ±π/2,
// rather than failing; a move with neither an X nor a Y change divides by zero.
double directionAngle(const Variant& StartPoint, const Variant& EndPoint) {
  const Variant rise = EndPoint[1] - StartPoint[1];
  const Variant run = EndPoint[0] - StartPoint[0];
  if (run.toDouble() == 0 && rise.toDouble() != 0)
    return rise.toDouble() > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
  return std::atan((rise / run).toDouble());
}

}  // namespace

void Zelmo3::ToolExtrudePath(Variant StartPoint, Variant EndPoint) {
  const double L = ToolLength, r = ToolRadius, c = ToolCornerRad;
  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();
  const double Sx = StartPoint[0].toDouble(), Sy = StartPoint[1].toDouble(),
               Sz = StartPoint[2].toDouble();

  // The sweep path: horizontal at the start's height, whatever the end's height.
  const double Ex = EndPoint[0].toDouble(), Ey = EndPoint[1].toDouble(),
               Ez = EndPoint[2].toDouble();
  const cad::Polyline path(modelSpace.addPolyline(cad::coordList({Sx, Sy, Sz, Ex, Ey, Ez})));
  path.setElevation(Variant(Sz));

  const double theta = directionAngle(StartPoint, EndPoint);

  // The side silhouette, drawn flat with the tool's length along +X from S, its two tip corners
  // rounded; stood up about the line through S along −Y (so +X turns to +Z), then turned about the
  // vertical through S to stand across the move.
  const cad::Polyline silhouette(modelSpace.addPolyline(cad::coordList({Sx + c, Sy - r,     0,  //
                                                                        Sx + L, Sy - r,     0,  //
                                                                        Sx + L, Sy + r,     0,  //
                                                                        Sx + c, Sy + r,     0,  //
                                                                        Sx,     Sy + r - c, 0,  //
                                                                        Sx,     Sy - r + c, 0,  //
                                                                        Sx + c, Sy - r,     0})));
  ToolPoly = silhouette.object();
  silhouette.setBulge(3, Variant(0.5));
  silhouette.setBulge(5, Variant(0.5));
  silhouette.setElevation(Variant(Sz));
  silhouette.rotate3D(StartPoint, pointVariant(Sx, checkFinite(Sy - 1.0), Sz), Variant(1.57079));
  silhouette.rotate3D(StartPoint, pointVariant(Sx, Sy, checkFinite(Sz + 1.0)), Variant(theta));

  const Variant silhouetteRegion = modelSpace.addRegion(cad::entityList({silhouette.object()}))[0];
  CutSolid = modelSpace.addExtrudedSolidAlongPath(silhouetteRegion, path.object());

  // The end cap: the half silhouette from the axis out to the radius, stood up at E the same way
  // and revolved half a turn clockwise seen from above, so it lies on the side (cos θ, sin θ).
  const cad::Polyline cap(modelSpace.addPolyline(cad::coordList({Ex, Ey, 0,          //
                                                                 Ex + L, Ey, 0,      //
                                                                 Ex + L, Ey + r, 0,  //
                                                                 Ex + c, Ey + r, 0,  //
                                                                 Ex, Ey + r - c, 0,  //
                                                                 Ex, Ey, 0})));
  cap.setElevation(Variant(Ez));
  cap.setBulge(3, Variant(0.5));
  const double capAxisY = checkFinite(Ey + 0.005);
  cap.rotate3D(pointVariant(Ex, checkFinite(capAxisY + 1.0), Ez), pointVariant(Ex, capAxisY, Ez),
               Variant(1.57079));
  cap.rotate3D(EndPoint, pointVariant(Ex, Ey, checkFinite(Ez + 1.0)), Variant(theta));
  const Variant capRegion = modelSpace.addRegion(cad::entityList({cap.object()}))[0];
  modelSpace.addRevolvedSolid(capRegion, EndPoint, pointVariant(0, 0, 1.0), Variant(-3.14159265));
  cap.erase();
}

}  // namespace zelmo
