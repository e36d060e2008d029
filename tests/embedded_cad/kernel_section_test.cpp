#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <TopExp_Explorer.hxx>
#include <cmath>
#include <numbers>
#include <string>

#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/render.h"
#include "embedded_cad/kernel/section.h"

namespace embedded_cad::kernel {
namespace {

constexpr double kPi = std::numbers::pi;
// A bar turned as a lathe leaves it: outer radius 20, a bore of radius 8, 60 long on the X axis.
constexpr double kOuter = 20, kBore = 8, kLength = 60;

// The tube as the lathe makes solids: its profile in Z = 0 revolved a full turn about X, so its
// seams lie in the plane z = 0 that the lathe's section takes.
TopoDS_Shape turnedTube() {
  BRepBuilderAPI_MakePolygon profile(gp_Pnt(0, kBore, 0), gp_Pnt(kLength, kBore, 0), gp_Pnt(kLength, kOuter, 0),
                                     gp_Pnt(0, kOuter, 0), /*close=*/true);
  return BRepPrimAPI_MakeRevol(BRepBuilderAPI_MakeFace(profile.Wire()).Face(), gp::OX()).Shape();
}

int faceCount(const TopoDS_Shape& shape) {
  int count = 0;
  for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next()) ++count;
  return count;
}

struct SectionCase {
  const char* name;
  SectionPlane plane;
  double volume;       // of the half kept
  double cutArea;      // of its faces in the plane
  int cutFaces;
  BoundingBox box;     // of the half kept
};

TEST(HalfSection, TubeCutThroughAndAcrossItsAxisMeasuresAsWorkedOut) {
  const double annulus = kPi * (kOuter * kOuter - kBore * kBore);
  const SectionCase cases[] = {
      // Through the axis: half the tube; in the plane two strips (20 − 8) × 60.
      {"z = 0, z > 0 away", {2, 0, 1}, annulus * kLength / 2, 2 * (kOuter - kBore) * kLength, 2,
       {gp_Pnt(0, -kOuter, -kOuter), gp_Pnt(kLength, kOuter, 0), false}},
      {"y = 0, y < 0 away", {1, 0, -1}, annulus * kLength / 2, 2 * (kOuter - kBore) * kLength, 2,
       {gp_Pnt(0, 0, -kOuter), gp_Pnt(kLength, kOuter, kOuter), false}},
      // Across it at x = 15: a quarter of the length; in the plane the annulus.
      {"x = 15, x > 15 away", {0, 15, 1}, annulus * 15, annulus, 1,
       {gp_Pnt(0, -kOuter, -kOuter), gp_Pnt(15, kOuter, kOuter), false}},
  };
  const TopoDS_Shape tube = turnedTube();
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HalfSection half = halfSection(tube, c.plane);
    EXPECT_TRUE(isValid(half.solid));
    EXPECT_NEAR(volume(half.solid), c.volume, 1e-6 * c.volume);
    EXPECT_NEAR(area(half.cutFaces), c.cutArea, 1e-6 * c.cutArea);
    EXPECT_EQ(faceCount(half.cutFaces), c.cutFaces);
    // Every face of the half is in one of the two, once.
    EXPECT_EQ(faceCount(half.cutFaces) + faceCount(half.otherFaces), faceCount(half.solid));
    EXPECT_NEAR(area(half.cutFaces) + area(half.otherFaces), area(half.solid), 1e-9 * area(half.solid));
    const BoundingBox box = boundingBox(half.solid);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(box.min.Coord(k), c.box.min.Coord(k), 1e-6) << "min " << k;
      EXPECT_NEAR(box.max.Coord(k), c.box.max.Coord(k), 1e-6) << "max " << k;
    }
  }
  // The part itself is left whole.
  EXPECT_NEAR(volume(tube), annulus * kLength, 1e-6 * annulus * kLength);
}

TEST(HalfSection, PlaneThatLeavesNothingToShowOrBadPlaneIsRefused) {
  const TopoDS_Shape tube = turnedTube();
  // Beyond the part on the removed side, or the whole part on that side.
  for (const SectionPlane plane : {SectionPlane{0, 100, 1}, SectionPlane{0, -10, 1}, SectionPlane{2, 25, -1}}) {
    try {
      halfSection(tube, plane);
      ADD_FAILURE() << "axis " << plane.axis << " at " << plane.offset << " was cut";
    } catch (const KernelError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Modeling operation failed: section: ", 0), 0u) << error.what();
    }
  }
  for (const SectionPlane plane : {SectionPlane{3, 0, 1}, SectionPlane{2, 0, 0}, SectionPlane{2, NAN, 1}})
    EXPECT_THROW(halfSection(tube, plane), KernelError);
}

TEST(HalfSection, OnlyAPartTurnedAboutTheXAxisCountsAsRevolved) {
  EXPECT_TRUE(revolvedAboutX(turnedTube()));
  gp_Trsf offAxis;
  offAxis.SetTranslation(gp_Vec(0, 1, 0));
  EXPECT_FALSE(revolvedAboutX(turnedTube().Moved(TopLoc_Location(offAxis))));
  gp_Trsf aboutY;
  aboutY.SetRotation(gp::OZ(), kPi / 2);
  EXPECT_FALSE(revolvedAboutX(turnedTube().Moved(TopLoc_Location(aboutY))));
  EXPECT_FALSE(revolvedAboutX(BRepPrimAPI_MakeBox(gp_Pnt(0, -5, -5), gp_Pnt(10, 5, 5)).Shape()));
  EXPECT_FALSE(revolvedAboutX(TopoDS_Shape()));
}

TEST(HalfSection, PictureShowsTheCutFacesInTheSectionColour) {
  const HalfSection half = halfSection(turnedTube(), {2, 0, sideFacingCamera(2)});
  const Rgb grey{128, 128, 128};
  const Picture picture = render({{half.otherFaces, grey}, {half.cutFaces, kSectionColor}});
  // The cut face at z = 0 faces +Z, towards the camera: n·L = 3/√14, lit 0.3 + 0.7 × 0.8018.
  const double lit = kAmbient + kDiffuse * 3 / std::sqrt(14.0);
  const auto shaded = [&](std::uint8_t channel) { return static_cast<std::uint8_t>(std::lround(channel * lit)); };
  const PixelPosition onCut = picture.project(gp_Pnt(30, 14, 0));
  EXPECT_EQ(picture.at(int(onCut.x), int(onCut.y)),
            (Rgb{shaded(kSectionColor.r), shaded(kSectionColor.g), shaded(kSectionColor.b)}));
  // Through the bore, in the plane, the far inside of the bore shows in the part's grey.
  const PixelPosition inBore = picture.project(gp_Pnt(30, 0, 0));
  const Rgb bore = picture.at(int(inBore.x), int(inBore.y));
  EXPECT_EQ(bore.r, bore.g);
  EXPECT_EQ(bore.g, bore.b);
  // The camera is on the side taken away: +X, −Y, +Z.
  EXPECT_EQ(sideFacingCamera(0), 1);
  EXPECT_EQ(sideFacingCamera(1), -1);
  EXPECT_EQ(sideFacingCamera(2), 1);
}

}  // namespace
}  // namespace embedded_cad::kernel
