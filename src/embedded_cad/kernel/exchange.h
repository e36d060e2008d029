#pragma once

#include <TopoDS_Shape.hxx>
#include <TopoDS_Solid.hxx>
#include <filesystem>
#include <string>
#include <vector>

#include "embedded_cad/kernel/colors.h"

namespace embedded_cad::kernel {

// A shape with the colour it is exported and drawn in (Color::displayRgb() of its entity). Shared
// by the STEP export and the pictures of render.h.
struct ColoredShape {
  TopoDS_Shape shape;
  Rgb color;
  std::string name{};  // the product's name in a STEP file ("PART 20"); "" leaves the writer's own
};

// Writes `shapes` to `path` as one STEP AP214 file, each shape a product of its own with its colour
// as its surface colour; lengths in millimetres (one drawing unit = 1 mm). An empty list gives a
// STEP file of one product with no geometry. The file is written in place: the caller makes it
// atomic if it needs to. Raises KernelError when a shape is null, a shape cannot be translated, or
// the file cannot be written.
// The file is read back (as readStepSolids reads it) before the export counts as done: a solid that
// would not come back valid, as Open CASCADE's writer can leave a solid with an edge about the
// coincidence tolerance long, fails the export.
void writeStep(const std::filesystem::path& path, const std::vector<ColoredShape>& shapes);

// Raises KernelError("the STEP file would not read back valid: ...") unless the file at `path`
// reads back as valid solids, as many as `shapes` hold.
void verifyStepFile(const std::filesystem::path& path, const std::vector<ColoredShape>& shapes);

// Reads every solid of the STEP file at `path`, in the order of the file, in millimetres.
// Raises KernelError when the file cannot be opened, is not STEP, cannot be translated, or holds no
// solid.
std::vector<TopoDS_Solid> readStepSolids(const std::filesystem::path& path);

// Writes the triangulated surfaces of `shapes` to `path` as one binary STL file (an 80-byte header,
// a 4-byte triangle count, 50 bytes a triangle). The shapes are meshed with a chordal deflection of
// 1/1000 of the diagonal of their common bounding box and 0.35 rad angular deflection; the mesh
// stays on the shapes, as OCCT keeps it. An empty list (or shapes without faces) gives the 84-byte
// file of no triangle. The file is written in place. Raises KernelError when a shape is null,
// meshing fails, or the file cannot be written.
void writeStl(const std::filesystem::path& path, const std::vector<TopoDS_Shape>& shapes);

}  // namespace embedded_cad::kernel
