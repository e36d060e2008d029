#pragma once

// A drawing in a running embedded CAD application, a started Zelmo3 instance, and measurements of
// entities by handle.

#include <gtest/gtest.h>

#include <BRepCheck_Analyzer.hxx>

#include <array>
#include <ostream>
#include <vector>
#include <cmath>
#include <optional>
#include <set>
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

  // The handles in model space now, and the entities made since such a reading that are still there,
  // in the order they were made.
  std::set<std::string> handles() const {
    std::set<std::string> out;
    for (const host::EntityInfo& info : entities()) out.insert(info.handle);
    return out;
  }
  std::vector<host::EntityInfo> madeSince(const std::set<std::string>& before) const {
    std::vector<host::EntityInfo> out;
    for (const host::EntityInfo& info : entities())
      if (!before.count(info.handle)) out.push_back(info);
    return out;
  }
  // The types of those entities, in order: {"Polyline", "3dSolid", ...}.
  std::vector<std::string> typesMadeSince(const std::set<std::string>& before) const {
    std::vector<std::string> out;
    for (const host::EntityInfo& info : madeSince(before)) out.push_back(info.type);
    return out;
  }

  // Handles of the entities the drawing reports updated, in order, from now on.
  std::vector<std::string>& recordUpdates() {
    host::setUpdateObserver(*application,
                            [this](embedded_cad::Document&, const std::string& handle) { updated.push_back(handle); });
    return updated;
  }

  bool isValidSolid(const std::string& handle) const {
    return BRepCheck_Analyzer(host::entityShape(*document, handle)).IsValid();
  }

  std::shared_ptr<embedded_cad::Application> application;
  std::shared_ptr<embedded_cad::Document> document;
  Variant zelmo;
  std::vector<std::string> updated;
};

// A call that must fail with its automation error, as a row of a table of cases.
struct BadCall {
  const char* name;
  const char* op;
  std::vector<Variant> args;
  uint32_t hresult;
};

inline void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

// Checks a bounding box against expected corners within `tolerance`.
inline void expectBox(const std::array<double, 6>& actual, const std::array<double, 6>& expected,
                      double tolerance = 1e-6) {
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "bbox coordinate " << i;
}

}  // namespace zelmo::testing
