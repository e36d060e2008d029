/*
 * Finds the plane that halves a drawing's visible solids and draws the picture of them cut by it.
 * The caller gets the plane first and hands it to the renderer, which takes it as given. Entities
 * are only read, and failures leave through cadCall as automation errors.
 */
#include "embedded_cad/section_view.h"

#include "automation/error.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/render.h"
#include "embedded_cad/model.h"

namespace embedded_cad::host {

namespace {

// The solids a section cuts: visible, with geometry, not `except`.
std::vector<std::shared_ptr<Entity>> sectionedSolids(const Document& document, std::string_view except) {
  std::vector<std::shared_ptr<Entity>> solids;
  // The kind is tested first because solid() throws on an entity that holds a curve or region.
  for (const auto& entity : document.entities())
    if (entity->kind() == EntityKind::kSolid && entity->isVisible() && entity->handle() != except &&
        entity->solid().volume() > 0.0)
      solids.push_back(entity);
  return solids;
}

}  // namespace

std::optional<SectionPlane> sectionPlane(const Document& document, const SectionChoice& choice,
                                         std::string_view except) {
  return cadCall([&]() -> std::optional<SectionPlane> {
    const std::vector<std::shared_ptr<Entity>> solids = sectionedSolids(document, except);
    if (solids.empty()) return std::nullopt;
    SectionPlane plane{choice.axis, 0.0, kernel::sideFacingCamera(choice.axis)};
    // A coordinate given by the user is taken as it is, without asking whether it meets a solid.
    if (choice.at) {
      plane.offset = *choice.at;
      return plane;
    }
    double low = 0, high = 0;
    // The first box that is not empty seeds both limits, since starting from 0 would draw the
    // origin in: boxes 10..20 and 30..50 give the offset 30, not 25.
    bool first = true;
    for (const auto& solid : solids) {
      const kernel::BoundingBox box = solid->solid().boundingBox();
      if (box.empty) continue;
      // Coord counts axes from 1, SectionChoice from 0.
      const double a = box.min.Coord(choice.axis + 1), b = box.max.Coord(choice.axis + 1);
      low = first ? a : std::min(low, a);
      high = first ? b : std::max(high, b);
      first = false;
    }
    if (first) return std::nullopt;
    plane.offset = (low + high) / 2;
    return plane;
  });
}

bool partRevolvedAboutX(const Document& document) {
  return cadCall([&] {
    const auto group = document.findGroup("PART");
    if (!group) return false;
    // Keeps a group without solids from passing as a turned part.
    bool any = false;
    for (const auto& entity : group->memberList()) {
      if (entity->kind() != EntityKind::kSolid) continue;
      if (!kernel::revolvedAboutX(entity->solid().shape())) return false;
      any = true;
    }
    return any;
  });
}

std::vector<std::string> renderSectionPng(const Document& document, const std::filesystem::path& path,
                                          int width, int height, const SectionPlane& plane,
                                          std::string_view except) {
  return cadCall([&] {
    std::vector<std::string> failures;
    std::vector<kernel::ColoredShape> shapes;
    for (const auto& entity : document.entities()) {
      if (entity->kind() != EntityKind::kSolid || !entity->isVisible() || entity->solid().volume() <= 0.0) continue;
      const TopoDS_Shape shape = entity->solid().shape();
      const kernel::Rgb color = entity->color().displayRgb();
      if (entity->handle() == except) {
        shapes.push_back({shape, color});
        continue;
      }
      try {
        // Both pushes follow the call that may throw, so a solid that fails is drawn once, whole.
        // Only a KernelError is handled per solid; other exceptions end the picture.
        const kernel::HalfSection half = kernel::halfSection(shape, plane);
        shapes.push_back({half.otherFaces, color});
        shapes.push_back({half.cutFaces, kernel::kSectionColor});
      } catch (const kernel::KernelError& error) {
        failures.push_back("solid " + entity->handle() + ": " + error.what());
        shapes.push_back({shape, color});
      }
    }
    kernel::renderPng(path, shapes, kernel::RenderOptions{width, height});
    return failures;
  });
}

}  // namespace embedded_cad::host
