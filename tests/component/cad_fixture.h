#pragma once

// A drawing in a running embedded CAD application, a started Zelmo3 instance, and measurements of
// entities by handle.

#include <gtest/gtest.h>

#include <BRepCheck_Analyzer.hxx>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "automation/point.h"
#include "component_library.h"
#include "embedded_cad/host.h"

namespace zelmo::testing {

namespace host = embedded_cad::host;
using automation::Variant;

class CadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registerApplicationClass();
    application = host::makeApplication();
    document = host::addDocument(*application);
    zelmo = newZelmo();
  }

  void TearDown() override { host::unregisterApplicationClass(); }

  Variant call(std::string_view op, std::vector<Variant> args = {}) {
    return automation::call(zelmo, op, std::move(args));
  }
  void startAcad() { ASSERT_EQ(call("StartAcad"), Variant(int16_t{1})); }

  std::vector<host::EntityInfo> entities() const { return host::listEntities(*document); }

  std::optional<host::EntityInfo> entity(const std::string& handle) const {
    for (const host::EntityInfo& info : entities())
      if (info.handle == handle) return info;
    return std::nullopt;
  }

  // The entity an automation object designates.
  host::EntityInfo entityOf(const Variant& object) const {
    const std::optional<std::string> handle = host::handleOf(object.requireObject());
    if (!handle) throw std::runtime_error("not an entity");
    const std::optional<host::EntityInfo> info = entity(*handle);
    if (!info) throw std::runtime_error("entity not in model space: " + *handle);
    return *info;
  }

  int countOf(const std::string& type) const {
    const auto counts = host::entityCountsByType(*document);
    const auto it = counts.find(type);
    return it == counts.end() ? 0 : it->second;
  }

  // A box between two corners, appended to "PART"; returns its handle.
  std::string stockBox(const std::array<double, 6>& corners) {
    return host::addStockBox(*document, corners).front();
  }

  double volumeOf(const std::string& handle) const { return entity(handle).value().volume.value(); }

  bool isValidSolid(const std::string& handle) const {
    return BRepCheck_Analyzer(host::entityShape(*document, handle)).IsValid();
  }

  std::shared_ptr<embedded_cad::Application> application;
  std::shared_ptr<embedded_cad::Document> document;
  Variant zelmo;
};

// Checks a bounding box against expected corners within `tolerance`.
inline void expectBox(const std::array<double, 6>& actual, const std::array<double, 6>& expected,
                      double tolerance = 1e-6) {
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "bbox coordinate " << i;
}

}  // namespace zelmo::testing
