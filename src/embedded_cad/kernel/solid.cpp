#include "embedded_cad/kernel/solid.h"

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/placements.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {

// One Open CASCADE shape, never null (an empty solid is an empty compound).
struct Solid::Body {
  TopoDS_Shape shape;
};

Solid::Solid() : Solid(TopoDS_Shape()) {}

Solid::Solid(const TopoDS_Shape& shape)
    : body_(std::make_shared<const Body>(Body{detail::orEmpty(shape)})) {}

Solid::Solid(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

Solid Solid::boolean(const Solid& other, BooleanOperation operation) const {
  return Solid(solidBoolean(body_->shape, other.body_->shape, operation));
}

std::optional<Solid> Solid::interference(const Solid& other) const {
  std::optional<TopoDS_Shape> common = kernel::interference(body_->shape, other.body_->shape);
  if (!common) return std::nullopt;
  return Solid(*common);
}

Solid Solid::transformed(const gp_Trsf& motion) const {
  return Solid(kernel::transformed(body_->shape, motion));
}

double Solid::volume() const { return kernel::volume(body_->shape); }

BoundingBox Solid::boundingBox() const { return kernel::boundingBox(body_->shape); }

bool Solid::isValid() const { return kernel::isValid(body_->shape); }

int Solid::faceCount() const { return kernel::faceCount(body_->shape); }

TopoDS_Shape Solid::shape() const { return body_->shape; }

Solid transformed(const Solid& solid, const gp_Trsf& motion) { return solid.transformed(motion); }

}  // namespace embedded_cad::kernel
