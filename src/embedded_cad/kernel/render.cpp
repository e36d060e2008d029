#include "embedded_cad/kernel/render.h"

#include <png.h>

#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <TopoDS_Compound.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <gp_Vec.hxx>
#include <limits>
#include <string>

#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/mesh.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {

namespace {

constexpr int kMaxSize = 16384;
constexpr double kMargin = 0.05;  // of each side of the picture
// The axis triad: each axis this fraction of the picture's shorter side long, its origin inset from
// the bottom left corner by kTriadInset of it (inside the margin, which the model leaves free).
constexpr double kTriadSize = 0.06;
constexpr double kTriadInset = 0.015;
constexpr Rgb kTriadX{220, 40, 40}, kTriadY{40, 160, 40}, kTriadZ{40, 80, 220};

// The view frame: the viewing direction (depth grows away from the camera), screen right and screen
// up, with Z up; the light comes from over the viewer's right shoulder.
const gp_Vec kForward = -gp_Vec(kIsometricFrom[0], kIsometricFrom[1], kIsometricFrom[2]).Normalized();
const gp_Vec kRight = kForward.Crossed(gp_Vec(0, 0, 1)).Normalized();
const gp_Vec kUp = kRight.Crossed(kForward);
const gp_Vec kToLight = gp_Vec(2, -1, 3) / std::sqrt(14.0);

double along(const gp_Pnt& point, const gp_Vec& axis) {
  return point.X() * axis.X() + point.Y() * axis.Y() + point.Z() * axis.Z();
}

struct Triangle {
  std::array<gp_Pnt, 3> points;
  std::array<gp_Vec, 3> normals;  // outward, unit
  Rgb color;
};

// A screen point: pixel coordinates and depth along kForward (model units).
struct ScreenPoint {
  double x, y, z;
};

std::uint8_t shade(std::uint8_t channel, double intensity) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(channel * intensity), 0L, 255L));
}

// Triangles of every face with per-node normals averaged over the face's own triangles: smooth
// inside a face, sharp between faces, pointing out of the material as the mesh winds.
void collectTriangles(const TopoDS_Shape& shape, Rgb color, std::vector<Triangle>& out) {
  for (const FaceMesh& face : faceMeshes(shape, "the picture")) {
    std::vector<gp_Vec> nodeNormals(face.nodes.size(), gp_Vec(0, 0, 0));
    for (const auto& corners : face.triangles) {
      // Unnormalised: larger triangles weigh more in the node normal.
      const gp_Vec normal = gp_Vec(face.nodes[corners[0]], face.nodes[corners[1]])
                                .Crossed(gp_Vec(face.nodes[corners[0]], face.nodes[corners[2]]));
      for (int node : corners) nodeNormals[node] += normal;
    }
    for (const auto& corners : face.triangles) {
      const gp_Vec faceNormal = gp_Vec(face.nodes[corners[0]], face.nodes[corners[1]])
                                    .Crossed(gp_Vec(face.nodes[corners[0]], face.nodes[corners[2]]));
      Triangle drawn{{}, {}, color};
      for (int k = 0; k < 3; ++k) {
        drawn.points[k] = face.nodes[corners[k]];
        const gp_Vec& normal = nodeNormals[corners[k]];
        drawn.normals[k] =
            normal.SquareMagnitude() > 0 ? normal.Normalized() : faceNormal.Normalized();
      }
      out.push_back(drawn);
    }
  }
}

class Rasterizer {
 public:
  Rasterizer(Picture& picture, double lineWidth, double depthBias)
      : picture_(picture),
        depth_(static_cast<std::size_t>(picture.width()) * picture.height(),
               std::numeric_limits<double>::infinity()),
        halfLine_(lineWidth / 2),
        depthBias_(depthBias) {}

  ScreenPoint toScreen(const gp_Pnt& point) const {
    const PixelPosition pixel = picture_.project(point);
    return {pixel.x, pixel.y, along(point, kForward)};
  }

  void fill(const Triangle& triangle) {
    const std::array<ScreenPoint, 3> v{toScreen(triangle.points[0]), toScreen(triangle.points[1]),
                                       toScreen(triangle.points[2])};
    const double area = cross(v[0], v[1], v[2].x, v[2].y);
    if (std::fabs(area) < 1e-12) return;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].x, v[1].x, v[2].x}))));
    const int x1 = std::min(picture_.width() - 1,
                            static_cast<int>(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].y, v[1].y, v[2].y}))));
    const int y1 = std::min(picture_.height() - 1,
                            static_cast<int>(std::ceil(std::max({v[0].y, v[1].y, v[2].y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        // Barycentric weights; all of one sign inside, whichever way the triangle winds on screen.
        const double w0 = cross(v[1], v[2], px, py) / area;
        const double w1 = cross(v[2], v[0], px, py) / area;
        const double w2 = 1.0 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const double z = w0 * v[0].z + w1 * v[1].z + w2 * v[2].z;
        double& nearest = depth_[index(x, y)];
        if (z >= nearest) continue;
        nearest = z;
        gp_Vec normal =
            w0 * triangle.normals[0] + w1 * triangle.normals[1] + w2 * triangle.normals[2];
        if (normal.SquareMagnitude() <= 0) normal = -kForward;
        normal.Normalize();
        if (normal.Dot(kForward) > 0) normal.Reverse();  // inner side of an open surface
        const double intensity = kAmbient + kDiffuse * std::max(0.0, normal.Dot(kToLight));
        picture_.set(x, y,
                     {shade(triangle.color.r, intensity), shade(triangle.color.g, intensity),
                      shade(triangle.color.b, intensity)});
      }
    }
  }

  void stroke(const Polyline& points) {
    for (std::size_t i = 1; i < points.size(); ++i) {
      const ScreenPoint a = toScreen(points[i - 1]);
      const ScreenPoint b = toScreen(points[i]);
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      const int steps = 1 + static_cast<int>(std::ceil(length * 2));  // half-pixel samples
      for (int s = 0; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        dab(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
      }
    }
  }

 private:
  static double cross(const ScreenPoint& a, const ScreenPoint& b, double px, double py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
  }

  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * picture_.width() + x;
  }

  // Paints the pixels whose centres are within half a line width of (cx, cy), unless a surface lies
  // in front. The edge lies on its faces, so the bias (a few pixels' worth of depth) keeps the
  // faces' own depth from hiding it while a face really in front, far more than that away, still
  // does.
  void dab(double cx, double cy, double z) {
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - halfLine_)));
    const int x1 = std::min(picture_.width() - 1, static_cast<int>(std::floor(cx + halfLine_)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - halfLine_)));
    const int y1 = std::min(picture_.height() - 1, static_cast<int>(std::floor(cy + halfLine_)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > halfLine_) continue;
        if (z - depthBias_ > depth_[index(x, y)]) continue;
        picture_.set(x, y, kEdgeColor);
      }
    }
  }

  Picture& picture_;
  std::vector<double> depth_;
  double halfLine_;
  double depthBias_;
};

struct Extent {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  void add(double value) {
    min = std::min(min, value);
    max = std::max(max, value);
  }
  double size() const { return max > min ? max - min : 0.0; }
  double middle() const { return (min + max) / 2; }
};

// The directions of X (red), Y (green) and Z (blue) as the view shows them, in the bottom left
// corner over everything else: short lines from one point, so the reader knows which way is which.
void drawAxisTriad(Picture& picture) {
  const double side = std::min(picture.width(), picture.height());
  const double length = side * kTriadSize;
  const double originX = side * kTriadInset + length, originY = picture.height() - side * kTriadInset - length;
  const double halfWidth = std::max(0.75, side / 640.0);
  const std::pair<gp_Vec, Rgb> axes[] = {{gp_Vec(1, 0, 0), kTriadX}, {gp_Vec(0, 1, 0), kTriadY},
                                         {gp_Vec(0, 0, 1), kTriadZ}};
  for (const auto& [axis, color] : axes) {
    const double dx = axis.Dot(kRight) * length, dy = -axis.Dot(kUp) * length;
    const int steps = 1 + static_cast<int>(std::ceil(std::hypot(dx, dy) * 2));
    for (int s = 0; s <= steps; ++s) {
      const double cx = originX + dx * s / steps, cy = originY + dy * s / steps;
      for (int y = static_cast<int>(std::floor(cy - halfWidth)); y <= static_cast<int>(cy + halfWidth); ++y)
        for (int x = static_cast<int>(std::floor(cx - halfWidth)); x <= static_cast<int>(cx + halfWidth); ++x)
          if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height() &&
              std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= halfWidth)
            picture.set(x, y, color);
    }
  }
}

// Pixels per model unit that fit extents of the given sizes into the picture inside its margin.
double fittingScale(double across, double upward, int width, int height) {
  const double roomAcross = width * (1 - 2 * kMargin);
  const double roomUp = height * (1 - 2 * kMargin);
  double scale = std::numeric_limits<double>::infinity();
  if (across > 0) scale = std::min(scale, roomAcross / across);
  if (upward > 0) scale = std::min(scale, roomUp / upward);
  return std::isfinite(scale) ? scale : 1.0;  // a single point: any scale shows it
}

}  // namespace

int sideFacingCamera(int axis) {
  if (axis < 0 || axis > 2) throw KernelError("Invalid input");
  return kForward.Coord(axis + 1) < 0 ? 1 : -1;
}

Picture::Picture(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(3 * static_cast<std::size_t>(width) * height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) set(x, y, fill);
}

Rgb Picture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw KernelError("Invalid input: pixel outside the picture");
  }
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * width_ + x);
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

PixelPosition Picture::project(const gp_Pnt& point) const {
  return {originX_ + scale_ * along(point, kRight), originY_ - scale_ * along(point, kUp)};
}

Picture render(const std::vector<ColoredShape>& shapes, const RenderOptions& options) {
  if (options.width < 1 || options.width > kMaxSize || options.height < 1 ||
      options.height > kMaxSize) {
    throw KernelError("Invalid input");
  }
  for (const ColoredShape& entry : shapes) {
    if (entry.shape.IsNull()) throw KernelError("Invalid input");
  }
  return detail::protect("rendering the picture", [&] {
    Picture picture(options.width, options.height, kBackground);
    BRep_Builder builder;
    TopoDS_Compound all;
    builder.MakeCompound(all);
    for (const ColoredShape& entry : shapes) builder.Add(all, entry.shape);
    Bnd_Box box;
    BRepBndLib::Add(all, box);
    if (box.IsVoid()) return picture;

    // Mesh to about half a pixel, judged from the bounding box before the exact fit is known.
    double xMin, yMin, zMin, xMax, yMax, zMax;
    box.Get(xMin, yMin, zMin, xMax, yMax, zMax);
    Extent boxAcross, boxUp;
    for (int corner = 0; corner < 8; ++corner) {
      const gp_Pnt p(corner & 1 ? xMax : xMin, corner & 2 ? yMax : yMin, corner & 4 ? zMax : zMin);
      boxAcross.add(along(p, kRight));
      boxUp.add(along(p, kUp));
    }
    const double diagonal = std::sqrt(box.SquareExtent());
    const double roughScale =
        fittingScale(boxAcross.size(), boxUp.size(), options.width, options.height);
    const double deflection = std::max({0.5 / roughScale, diagonal * 1e-5, 1e-6});
    meshShape(all, deflection, /*angular=*/0.3, "the picture");

    std::vector<Triangle> triangles;
    std::vector<Polyline> edges;
    for (const ColoredShape& entry : shapes) {
      collectTriangles(entry.shape, entry.color, triangles);
      for (Polyline& edge : edgePolylines(entry.shape, deflection)) edges.push_back(std::move(edge));
    }

    Extent across, up;
    for (const Triangle& triangle : triangles) {
      for (const gp_Pnt& p : triangle.points) across.add(along(p, kRight)), up.add(along(p, kUp));
    }
    for (const Polyline& edge : edges) {
      for (const gp_Pnt& p : edge) across.add(along(p, kRight)), up.add(along(p, kUp));
    }
    if (across.max < across.min) return picture;  // nothing to draw
    picture.scale_ = fittingScale(across.size(), up.size(), options.width, options.height);
    picture.originX_ = options.width / 2.0 - picture.scale_ * across.middle();
    picture.originY_ = options.height / 2.0 + picture.scale_ * up.middle();

    // Lines about 1.6 pixels wide at 768 pixels, thinner for small pictures.
    const double lineWidth = std::max(1.0, std::min(options.width, options.height) / 480.0);
    Rasterizer rasterizer(picture, lineWidth, 3.0 / picture.scale_);
    for (const Triangle& triangle : triangles) rasterizer.fill(triangle);
    for (const Polyline& edge : edges) rasterizer.stroke(edge);
    drawAxisTriad(picture);
    return picture;
  });
}

void writePng(const std::filesystem::path& path, const Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width());
  image.height = static_cast<png_uint_32>(picture.height());
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&image, path.string().c_str(), 0,
                                               picture.pixels().data(), 0, nullptr) != 0;
  const std::string reason = image.message;
  png_image_free(&image);
  if (!written) {
    throw KernelError("Cannot write PNG file '" + path.string() + "'" +
                      (reason.empty() ? std::string() : ": " + reason));
  }
}

void renderPng(const std::filesystem::path& path, const std::vector<ColoredShape>& shapes,
               const RenderOptions& options) {
  writePng(path, render(shapes, options));
}

}  // namespace embedded_cad::kernel
