#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <gp_Pnt.hxx>
#include <vector>

#include "embedded_cad/kernel/colors.h"
#include "embedded_cad/kernel/exchange.h"

namespace embedded_cad::kernel {

// Where the isometric view looks from, towards the model: the south-east corner, +X, −Y, +Z, with +Z
// up. It is the isometric view a CAD user knows from drafting and from the CAD this one stands in
// for, and it shows the sides the Front (from −Y) and Right (from +X) views show, so the three agree.
// The picture and the viewer page both take it from here.
inline constexpr std::array<double, 3> kIsometricFrom{1, -1, 1};

// The picture: the isometric view from kIsometricFrom with +Z up on the screen (so +X runs to the
// lower right and +Y to the upper right), orthographic, the bounding box of the shapes'
// meshes fitted into the picture with a margin of 5 % of each side. Shading: colour × (kAmbient +
// kDiffuse × max(0, n·L)), n the outward normal, L = (2,1,3)/√14 towards the light, fixed in the
// model; a face seen from its inner side is lit as if seen from outside. B-rep edges (not seams,
// not degenerate ones) are drawn in kEdgeColor where no surface lies in front.
inline constexpr Rgb kBackground{242, 244, 247};
inline constexpr Rgb kEdgeColor{32, 32, 32};
inline constexpr double kAmbient = 0.3;
inline constexpr double kDiffuse = 0.7;

// The side of a plane normal to axis 0 (x), 1 (y) or 2 (z) that the picture's camera is on: +1 where
// the coordinate grows towards it, −1 where it falls. A section takes that half away.
int sideFacingCamera(int axis);

struct RenderOptions {
  int width = 1024;  // pixels, 1..16384
  int height = 768;  // pixels, 1..16384
};

// Where the view puts a model point: pixel column x (left to right) and row y (top to bottom),
// pixel (i, j) covering [i, i + 1) × [j, j + 1).
struct PixelPosition {
  double x = 0;
  double y = 0;
};

// An RGB picture with the view it was rendered from.
class Picture {
 public:
  // width × height pixels of `fill`, with a view of scale 1 at the origin (sizes are checked by
  // render(), not here).
  Picture(int width, int height, Rgb fill);

  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel in column x, row y (0-based from the top left); raises KernelError outside the
  // picture.
  Rgb at(int x, int y) const;
  // Unchecked: for the rasterizer, which clips first.
  void set(int x, int y, Rgb color) {
    pixels_[3 * (static_cast<std::size_t>(y) * width_ + x) + 0] = color.r;
    pixels_[3 * (static_cast<std::size_t>(y) * width_ + x) + 1] = color.g;
    pixels_[3 * (static_cast<std::size_t>(y) * width_ + x) + 2] = color.b;
  }
  // Rows top to bottom, 3 bytes (r, g, b) a pixel, no padding.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  // Where a model point lands in this picture (meaningful only for a picture made by render()).
  PixelPosition project(const gp_Pnt& point) const;

 private:
  friend Picture render(const std::vector<ColoredShape>&, const RenderOptions&);
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
  // Model to pixel: x = originX + scale × (p·right), y = originY − scale × (p·up).
  double scale_ = 1;
  double originX_ = 0;
  double originY_ = 0;
};

// Renders `shapes` in their colours, as described above. The shapes are meshed (chordal deflection
// about half a pixel, 0.3 rad angular) and keep that mesh, as OCCT does. No shapes, or shapes with
// nothing to draw, give a picture of background only. Raises KernelError("Invalid input") for a
// null shape or a size outside 1..16384, KernelError when meshing fails.
Picture render(const std::vector<ColoredShape>& shapes, const RenderOptions& options = {});

// Writes `picture` to `path` as an 8-bit RGB PNG, in place. Raises KernelError when it cannot be
// written.
void writePng(const std::filesystem::path& path, const Picture& picture);

// render() then writePng().
void renderPng(const std::filesystem::path& path, const std::vector<ColoredShape>& shapes,
               const RenderOptions& options = {});

}  // namespace embedded_cad::kernel
