/*
 * Writes small solids with known volumes and places to STEP, STL and PNG files, then checks the
 * results against figures worked out by hand. STEP files are read back both by readStepSolids and
 * by Open CASCADE's own XCAF reader; STL sizes are compared with the mesh left on the shapes; PNG
 * files are decoded with libpng and compared byte for byte with the picture render returns. Colour
 * parsing and the index table are checked first, on their own. The tests share one scratch
 * directory, so a file name that one of them expects to be absent must not be written by another.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <pthread.h>

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gp_Ax2.hxx>
#include <ostream>
#include <string>
#include <vector>

#include "embedded_cad/kernel/colors.h"
#include "embedded_cad/kernel/exchange.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/render.h"

namespace embedded_cad::kernel {

// GoogleTest finds this through the namespace of Rgb, so it has to stay outside the unnamed
// namespace below; inside it the lookup would miss it. The int casts print byte-sized channels as
// numbers instead of characters.
void PrintTo(const Rgb& rgb, std::ostream* out) {
  *out << "(" << int(rgb.r) << ", " << int(rgb.g) << ", " << int(rgb.b) << ")";
}

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
// With a pure colour, shading changes one channel and leaves the other two at 0, which keeps the
// expected pixels easy to work out.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// The directory is made on demand and its files stay behind, so a later run overwrites them. An
// empty name gives the directory itself, which the STEP test uses as a path that is no file.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / "zelmo_kernel_exchange_test";
  fs::create_directories(dir);
  return dir / name;
}

double volumeOf(const TopoDS_Shape& shape) {
  GProp_GProps props;
  // The properties are taken at density 1, so the mass is the volume.
  BRepGProp::VolumeProperties(shape, props);
  return props.Mass();
}

// 40 × 20 × 10 from the origin: its faces +X, +Y and +Z face the camera.
TopoDS_Shape box40x20x10() { return BRepPrimAPI_MakeBox(40, 20, 10).Shape(); }

// Radius 5, height 10, axis +Z through (50, 0, 0): volume 250π.
TopoDS_Shape cylinderAt50() {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(50, 0, 0), gp_Dir(0, 0, 1)), 5, 10).Shape();
}

// Counts only triangles already stored on the faces and meshes nothing itself: a shape that no one
// has meshed gives 0. Call it after the export whose mesh is to be counted.
std::size_t triangleCount(const TopoDS_Shape& shape) {
  std::size_t count = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh =
        BRep_Tool::Triangulation(TopoDS::Face(it.Current()), location);
    if (!mesh.IsNull()) count += mesh->NbTriangles();
  }
  return count;
}

// ---------------------------------------------------------------------------------------------------
// Colours

TEST(ColorParse, AcceptsTheFourFormsAndKeepsACanonicalText) {
  struct Case {
    const char* text;
    Color::Kind kind;
    const char* canonical;
  };
  // Keywords match in either case and come back in capitals. Blanks are taken after a comma and
  // dropped from the canonical text, so "rgb:0, 0,  255" becomes "RGB:0,0,255".
  const Case cases[] = {
      {"BYLAYER", Color::Kind::ByLayer, "BYLAYER"},
      {"bylayer", Color::Kind::ByLayer, "BYLAYER"},
      {"ByBlock", Color::Kind::ByBlock, "BYBLOCK"},
      {"1", Color::Kind::Index, "1"},
      {"7", Color::Kind::Index, "7"},
      {"255", Color::Kind::Index, "255"},
      {"RGB:10,20,30", Color::Kind::True, "RGB:10,20,30"},
      {"rgb:0, 0,  255", Color::Kind::True, "RGB:0,0,255"},
      {"Rgb:255,255,255", Color::Kind::True, "RGB:255,255,255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Color color = Color::parse(c.text);
    EXPECT_EQ(color.kind(), c.kind);
    EXPECT_EQ(color.text(), c.canonical);
    // The canonical text has to parse to an equal colour, so a colour stored as text survives the
    // round trip.
    EXPECT_EQ(Color::parse(color.text()), color);
  }
  EXPECT_EQ(Color::parse("42").index(), 42);
  EXPECT_EQ(Color::parse("RGB:10,20,30").displayRgb(), (Rgb{10, 20, 30}));
  EXPECT_EQ(Color(), Color::parse("BYLAYER"));
}

TEST(ColorParse, RefusesEverythingElseWithInvalidInput) {
  // Near misses of the accepted forms: 0 and 256 lie just outside the index range 1 to 255, and
  // signs, leading zeros and decimals are refused. Blanks after the colon, before a comma or at
  // the end are refused too, although one after a comma is accepted.
  const char* cases[] = {
      "",           "0",          "256",        "007",         "-1",          "+1",
      " 1",         "1 ",         "1.0",        "1e2",         "BYLAYERS",    "BY LAYER",
      "red",        "RGB:",       "RGB:1,2",    "RGB:1,2,3,4", "RGB:256,0,0", "RGB:-1,0,0",
      "RGB: 1,2,3", "RGB:1 ,2,3", "RGB:1,2,3 ", "RGB:01,2,3",  "RGB:1,,3",    "RGB1,2,3",
      "HSL:1,2,3"};
  for (const char* text : cases) {
    SCOPED_TRACE(std::string("'") + text + "'");
    try {
      Color::parse(text);
      // This records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const KernelError& error) {
      EXPECT_STREQ(error.what(), "Invalid input");
    }
  }
}

TEST(ColorIndex, NamedColoursWheelAndGreys) {
  struct Case {
    int index;
    Rgb rgb;
  };
  // On the wheel, each step of ten adds 15° of hue, starting from 10 at 0°: index 90 is eight
  // steps on, 120°, pure green. In the rows here the last digit sets the shade: 1 halves the
  // saturation, 2 and 4 lower the value to 0.8 and 0.6.
  const Case cases[] = {
      {1, {255, 0, 0}},       {2, {255, 255, 0}}, {3, {0, 255, 0}},     {4, {0, 255, 255}},
      {5, {0, 0, 255}},       {6, {255, 0, 255}}, {7, {255, 255, 255}}, {8, {128, 128, 128}},
      {9, {192, 192, 192}},   {10, {255, 0, 0}},  // hue 0°, value 1, saturation 1
      {11, {255, 128, 128}},   // saturation 0.5: 255 × (1 − 0.5) = 127.5 rounds up
      {12, {204, 0, 0}},       // value 0.8
      {14, {153, 0, 0}},       // value 0.6
      {40, {255, 191, 0}},     // hue 45°: green 0.75 × 255 = 191.25
      {90, {0, 255, 0}},       // hue 120°
      {130, {0, 255, 255}},    // hue 180°
      {170, {0, 0, 255}},      // hue 240°
      {210, {255, 0, 255}},    // hue 300°
      {250, {51, 51, 51}},     // 20 %
      {252, {133, 133, 133}},  // 52 % of 255 = 132.6
      {255, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(indexToRgb(c.index), c.rgb);
    // Index 7 is the one row whose display colour is looked up apart from its table colour. Index
    // 255 has the same table entry, 255 in each channel, yet is displayed as it stands.
    EXPECT_EQ(Color::fromIndex(c.index).displayRgb(), c.index == 7 ? kDisplayWhite : c.rgb);
  }
  for (int index : {0, 256, -1}) EXPECT_THROW(indexToRgb(index), KernelError) << index;
  EXPECT_THROW(Color::fromIndex(0), KernelError);
  EXPECT_EQ(Color::byLayer().displayRgb(), kDisplayWhite);
  EXPECT_EQ(Color::byBlock().displayRgb(), kDisplayWhite);
}

// ---------------------------------------------------------------------------------------------------
// STEP

TEST(Step, BoxAndCylinderComeBackWithTheirVolumesPlacesAndColours) {
  const fs::path path = scratch("box_cylinder.step");
  writeStep(path, {{box40x20x10(), kRed}, {cylinderAt50(), Rgb{10, 20, 30}}});

  const std::vector<TopoDS_Solid> solids = readStepSolids(path);
  // The checks below index the solids, so they also require the reader to keep the order in which
  // the shapes were written.
  ASSERT_EQ(solids.size(), 2u);
  EXPECT_NEAR(volumeOf(solids[0]), 8000.0, 1e-6);
  EXPECT_NEAR(volumeOf(solids[1]), 250.0 * kPi, 1e-6);
  for (const TopoDS_Solid& solid : solids) EXPECT_TRUE(BRepCheck_Analyzer(solid).IsValid());
  Bnd_Box box;
  // With both flags off, the box comes from the exact surfaces and is not widened by shape
  // tolerances, which the 1e-6 comparisons need. The cylinder's X range is 50 ± 5, hence 45 to 55.
  BRepBndLib::AddOptimal(solids[1], box, /*useTriangulation=*/false, /*useShapeTolerance=*/false);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  EXPECT_NEAR(x0, 45, 1e-6);
  EXPECT_NEAR(x1, 55, 1e-6);
  EXPECT_NEAR(y0, -5, 1e-6);
  EXPECT_NEAR(z1, 10, 1e-6);

  // The surface colours, read back through an XCAF document as another system would.
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  STEPCAFControl_Reader reader;
  // Colour mode must be set before Transfer, which is the step that carries colours into the
  // document.
  reader.SetColorMode(true);
  ASSERT_EQ(reader.ReadFile(path.string().c_str()), IFSelect_RetDone);
  ASSERT_TRUE(reader.Transfer(document));
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(document->Main());
  TDF_LabelSequence labels;
  // Free shapes are those no other shape refers to; two of them means the solids stand side by
  // side at the top level, not inside an assembly.
  shapes->GetFreeShapes(labels);
  ASSERT_EQ(labels.Length(), 2);
  for (const TDF_Label& label : labels) {
    Quantity_Color color;
    ASSERT_TRUE(colors->GetColor(label, XCAFDoc_ColorSurf, color));
    double r, g, b;
    // Quantity_Color holds linear values, so sRGB has to be asked for. A channel of 10 would read
    // as about 0.8 in linear terms, far outside the tolerance of 0.5.
    color.Values(r, g, b, Quantity_TOC_sRGB);
    // The volume tells which label is the box, so this part does not depend on the order of the
    // labels.
    const bool isBox = std::fabs(volumeOf(shapes->GetShape(label)) - 8000.0) < 1e-6;
    const Rgb expected = isBox ? kRed : Rgb{10, 20, 30};
    EXPECT_NEAR(r * 255, expected.r, 0.5);
    EXPECT_NEAR(g * 255, expected.g, 0.5);
    EXPECT_NEAR(b * 255, expected.b, 0.5);
  }
  XCAFApp_Application::GetApplication()->Close(document);
}

TEST(Step, ReadingWhatIsNoSolidStepFileFails) {
  const fs::path text = scratch("not_step.step");
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(text) << "solid box\nendsolid\n";
  const fs::path empty = scratch("empty.step");
  // The braces matter: with parentheses this would declare a new stream named empty instead of
  // creating the file.
  std::ofstream{empty};
  const fs::path noSolid = scratch("no_solid.step");
  // Writing no shapes has to succeed; the failure expected below comes from reading a file that
  // holds no solid.
  writeStep(noSolid, {});
  for (const fs::path& path : {scratch("missing.step"), text, empty, scratch(""), noSolid}) {
    SCOPED_TRACE(path.string());
    try {
      readStepSolids(path);
      ADD_FAILURE() << "read";
    } catch (const KernelError& error) {
      EXPECT_NE(std::string(error.what()).find("Cannot read STEP file"), std::string::npos)
          << error.what();
    }
  }
}

// A fork of a process whose other threads hold locks (the thread pool's workers, the allocator's)
// can hang at its first allocation; the reader is started fresh instead, which runs no fork
// handler.
int forks = 0;
TEST(Step, TheReaderIsAFreshProcessNotAForkOfThisOne) {
  // The first argument is the handler run in the parent just before a fork. It must be a plain
  // function pointer, so the lambda captures nothing and counts in a global. It cannot be
  // unregistered and stays for the rest of the process.
  ASSERT_EQ(::pthread_atfork([] { ++forks; }, nullptr, nullptr), 0);
  const fs::path path = scratch("fresh_reader.step");
  writeStep(path, {{box40x20x10(), kRed}});
  const std::vector<TopoDS_Solid> solids = readStepSolids(path);
  ASSERT_EQ(solids.size(), 1u);
  EXPECT_NEAR(volumeOf(solids[0]), 8000.0, 1e-6);
  EXPECT_EQ(forks, 0);
}

// ---------------------------------------------------------------------------------------------------
// STL

TEST(Stl, BinaryFileHas84BytesAnd50ATriangle) {
  // Each of a box's six planar rectangles meshes into two triangles: 84 + 50 × 12.
  const fs::path boxPath = scratch("box.stl");
  writeStl(boxPath, {box40x20x10()});
  EXPECT_EQ(fs::file_size(boxPath), 684u);

  // The shapes are kept in variables because writeStl leaves its mesh on them, and that mesh is
  // counted afterwards.
  const TopoDS_Shape box = box40x20x10();
  const TopoDS_Shape cylinder = cylinderAt50();
  const fs::path bothPath = scratch("box_cylinder.stl");
  writeStl(bothPath, {box, cylinder});
  const std::size_t triangles = triangleCount(box) + triangleCount(cylinder);
  // A box needs 12 triangles, so a curved wall must need more. This also rules out a count of 0
  // from an unmeshed shape.
  EXPECT_GT(triangleCount(cylinder), 12u);
  EXPECT_EQ(fs::file_size(bothPath), 84 + 50 * triangles);
  std::ifstream file(bothPath, std::ios::binary);
  // An 80-byte header comes before the triangle count.
  file.seekg(80);
  unsigned char count[4] = {};
  file.read(reinterpret_cast<char*>(count), 4);
  // The count is little-endian. The top byte is widened to unsigned first, since shifting it by 24
  // as an int could reach the sign bit.
  EXPECT_EQ(count[0] | count[1] << 8 | count[2] << 16 | std::uint32_t(count[3]) << 24, triangles);

  const fs::path emptyPath = scratch("empty.stl");
  writeStl(emptyPath, {});
  EXPECT_EQ(fs::file_size(emptyPath), 84u);
}

TEST(Export, WritingWhereNoFileCanBeFailsAndNullShapesAreRefused) {
  const fs::path nowhere = scratch("no_such_dir") / "out";
  EXPECT_THROW(writeStep(nowhere, {{box40x20x10(), kRed}}), KernelError);
  EXPECT_THROW(writeStl(nowhere, {box40x20x10()}), KernelError);
  EXPECT_THROW(renderPng(nowhere, {{box40x20x10(), kRed}}, {16, 16}), KernelError);
  // The writers must not create the missing directory on their own.
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  // These paths can be written, so the refusal has to come from the null shape.
  EXPECT_THROW(writeStep(scratch("null.step"), {{TopoDS_Shape(), kRed}}), KernelError);
  EXPECT_THROW(writeStl(scratch("null.stl"), {TopoDS_Shape()}), KernelError);
  EXPECT_THROW(render({{TopoDS_Shape(), kRed}}), KernelError);
  // Size limits hold even when there is nothing to draw.
  EXPECT_THROW(render({}, {0, 10}), KernelError);
  EXPECT_THROW(render({}, {10, 20000}), KernelError);
}

// ---------------------------------------------------------------------------------------------------
// Pictures

struct PngFile {
  // Zero sizes and an empty rgb mean that nothing was read. Pixels are three bytes each, row by
  // row from the top.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::vector<std::uint8_t> rgb;
};

PngFile readPng(const fs::path& path) {
  PngFile result;
  FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a non-zero value, which skips the reading
  // and goes on to the clean-up below.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &result.width, &result.height, &result.bitDepth, &result.colorType,
                 nullptr, nullptr, nullptr);
    // The buffer has room for exactly three bytes a pixel, so rows of another format are not read
    // into it and rgb stays empty.
    if (result.bitDepth == 8 && result.colorType == PNG_COLOR_TYPE_RGB) {
      result.rgb.resize(3 * std::size_t(result.width) * result.height);
      for (png_uint_32 row = 0; row < result.height; ++row) {
        png_read_row(png, &result.rgb[3 * std::size_t(result.width) * row], nullptr);
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

// The intensity the header's lighting gives a face of outward normal n: 0.3 + 0.7 × n·(2,1,3)/√14.
std::uint8_t litRed(double normalDotLight) {
  // Rounds to the nearest level: for the +X face, 255 × (0.3 + 0.7 × 0.5345) = 171.9 gives 172,
  // where truncation would give 171.
  return static_cast<std::uint8_t>(std::lround(255 * (kAmbient + kDiffuse * normalDotLight)));
}

// Gives the colour of whatever is drawn in front at that pixel, which need not be the point
// itself; the hidden-edge probes rely on this. The casts pick the pixel that contains the
// projected position.
Rgb pixelAt(const Picture& picture, const gp_Pnt& point) {
  const PixelPosition position = picture.project(point);
  return picture.at(static_cast<int>(position.x), static_cast<int>(position.y));
}

TEST(Render, RedBoxIsShadedFittedAndOutlined) {
  const fs::path path = scratch("red_box.png");
  renderPng(path, {{box40x20x10(), kRed}});
  const PngFile file = readPng(path);
  EXPECT_EQ(file.width, 1024u);
  EXPECT_EQ(file.height, 768u);
  EXPECT_EQ(file.bitDepth, 8);
  EXPECT_EQ(file.colorType, PNG_COLOR_TYPE_RGB);

  const Picture picture = render({{box40x20x10(), kRed}});
  // Equality to the byte requires two renderings of one scene to agree and the file to hold the
  // pixels unchanged.
  EXPECT_EQ(file.rgb, picture.pixels());

  // The view from +X, -Y, +Z: the ray through the picture centre passes the box centre (20, 10, 5)
  // and leaves the box through its top face at (25, 5, 10): n·L = 3/√14, so 255 × (0.3 + 0.7 ×
  // 0.8018) = 220.
  const Rgb centre = picture.at(512, 384);
  EXPECT_EQ(centre, (Rgb{220, 0, 0}));
  struct Probe {
    const char* where;
    gp_Pnt point;
    Rgb expected;
  };
  const Probe probes[] = {
      {"top face", {20, 10, 10}, {litRed(3 / std::sqrt(14.0)), 0, 0}},  // 220
      {"+X face", {40, 10, 5}, {litRed(2 / std::sqrt(14.0)), 0, 0}},    // 172
      {"-Y face", {20, 0, 5}, {litRed(1 / std::sqrt(14.0)), 0, 0}},     // 124
      {"near vertical edge", {40, 0, 5}, kEdgeColor},
      {"top/+X edge", {40, 10, 10}, kEdgeColor},
      {"top/-Y edge", {20, 0, 10}, kEdgeColor},
      // Hidden edges: their view rays leave the box through the top face, at (5, 15, 10) and (30,
      // 10, 10).
      {"far vertical edge", {0, 20, 5}, {220, 0, 0}},
      {"far bottom edge", {20, 20, 0}, {220, 0, 0}},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.where);
    EXPECT_EQ(pixelAt(picture, probe.point), probe.expected);
  }
  for (const auto& [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 767}, {1023, 767}}) {
    EXPECT_EQ(picture.at(x, y), kBackground) << x << "," << y;
  }
  // The axis triad stands 11.5 pixels in from the bottom left corner, each axis 46 pixels long: Z
  // straight up in blue from (57.6, 710.4), X down to the right in red (its screen direction is
  // (1/√2, 1/√6) of its length).
  EXPECT_EQ(picture.at(57, 680), (Rgb{40, 80, 220}));
  // This is the middle of the X axis: 57.6 + 23/√2 = 73.9 across and 710.4 + 23/√6 = 719.8 down.
  EXPECT_EQ(picture.at(73, 719), (Rgb{220, 40, 40}));

  // Fit: the box spans 60/√6 + 20/√6 = 32.66 up the screen and 60/√2 = 42.43 across, so the height
  // limits: 90 % of 768 = 691.2 rows from row 38.4 to row 729.6 (plus a pixel of edge line).
  int top = picture.height(), bottom = -1;
  // The scan also meets the triad, but by the figures above its axes span rows 664 to 729, within
  // those of the box. An empty picture would leave the starting values and fail both checks.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.at(x, y) == kBackground) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_NEAR(top, 38, 1);
  EXPECT_NEAR(bottom, 729, 1);
}

TEST(Render, PlacedCopiesAndSeveralShapesAreDrawnWhereTheyAre) {
  // A box, a copy of it moved by (0, 60, 0) (same faces, different location) and a blue cylinder.
  const TopoDS_Shape box = box40x20x10();
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(0, 60, 0));
  // Moved shares the faces and any mesh stored on them, and the mesh does not include the
  // location. A renderer that left the location out would draw both boxes in the first one's
  // place.
  const TopoDS_Shape moved = box.Moved(TopLoc_Location(shift));
  const fs::path path = scratch("box_cylinder.png");
  const std::vector<ColoredShape> scene{{box, kRed}, {moved, kRed}, {cylinderAt50(), kBlue}};
  renderPng(path, scene);
  const Picture picture = render(scene);
  EXPECT_EQ(readPng(path).rgb, picture.pixels());
  EXPECT_EQ(pixelAt(picture, {20, 10, 10}), (Rgb{220, 0, 0}));
  EXPECT_EQ(pixelAt(picture, {20, 70, 10}), (Rgb{220, 0, 0}));
  EXPECT_EQ(pixelAt(picture, {50, 0, 10}), (Rgb{0, 0, 220}));  // the cylinder's top
  // The view ray through this point stays between heights 0 and 10 only from Y 35 to Y 45, while
  // the boxes end at Y 20 and start again at Y 60, so it meets neither.
  EXPECT_EQ(pixelAt(picture, {20, 40, 5}), kBackground);       // the gap between the boxes
}

TEST(Render, NoShapesGiveABackgroundOnlyPicture) {
  const Picture picture = render({}, {64, 48});
  ASSERT_EQ(picture.width(), 64);
  ASSERT_EQ(picture.height(), 48);
  // With no shapes there is nothing to fit, and the axis triad is left out as well.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(picture.at(x, y), kBackground) << x << "," << y;
  // Column 64 is one past the last; it has to throw, not run on into the next row.
  EXPECT_THROW(picture.at(64, 0), KernelError);
}

}  // namespace
}  // namespace embedded_cad::kernel
