#pragma once

// The automation object model of the embedded CAD application: Application, Documents, Document,
// ModelSpace, Groups, Group and the entities, over the geometry kernel. Private to src/embedded_cad:
// the component reaches these objects by automation calls only, the zelmo command through host.h.
//
// Every automation member converts its own failures: kernel::KernelError and Open CASCADE exceptions
// become automation::cadFailure(words) inside the member (cadCall below), so the dispatch boundary returns
// them as CAD failure errors. A member that fails changes nothing.
//
// Ownership, chosen so that no reference cycle keeps an application alive after its last client let go:
// the application owns its documents, a document owns its entities (model space) and groups; the
// collections (Documents, ModelSpace, Groups) are views made on demand that hold their owner; an entity and
// a document hold their owner weakly.

#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/dispatch.h"
#include "embedded_cad/host_types.h"
#include "embedded_cad/kernel/colors.h"
#include "embedded_cad/kernel/geometry.h"

namespace embedded_cad {

class Documents;
class ModelSpace;
class Groups;
class Group;
class Entity;

// Rethrows the exception in flight as an automation::Error: an automation::Error as it is, a KernelError
// as a CAD failure in its words, an Open CASCADE or standard exception as "Modeling operation failed: ...".
[[noreturn]] void rethrowAsAutomationError();

// Runs a member's body with every failure turned into an automation::Error (rethrowAsAutomationError).
// Open CASCADE is called only inside the kernel, whose every entry point converts its faults and signals.
template <class Body>
auto cadCall(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    rethrowAsAutomationError();
  }
}

// The words of the CAD failures the object model raises itself.
inline constexpr const char* kInvalidInput = "Invalid input";
inline constexpr const char* kErased = "Object was erased";
inline constexpr const char* kKeyNotFound = "Key not found";
inline constexpr const char* kInvalidIndex = "Invalid index";
inline constexpr const char* kNoDocument = "No drawing is open";

// ---------------------------------------------------------------------------------------------------------

class Application : public automation::Dispatchable<Application> {
  struct Private {};

 public:
  static constexpr const char* kTypeName = "CadApplication";
  static const automation::Members<Application>& members();

  // A new application with no drawing, registered as the running host::kProgId until it dies.
  static std::shared_ptr<Application> create();
  explicit Application(Private) {}
  ~Application() override;

  // Automation members.
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  // Raises kNoDocument when no drawing is open.
  std::shared_ptr<Document> activeDocumentOrFail() const;
  std::shared_ptr<Documents> documents();

  // Host side.
  std::shared_ptr<Document> addDocument();
  const std::shared_ptr<Document>& activeDocument() const { return active_; }
  const std::vector<std::shared_ptr<Document>>& documentList() const { return documents_; }
  void setUpdateObserver(host::UpdateObserver observer) { observer_ = std::move(observer); }
  // How the solids of its drawings keep their geometry (host::setSolidTiles).
  const kernel::Tiling& solidTiling() const { return solidTiling_; }
  void setSolidTiling(const kernel::Tiling& tiling) { solidTiling_ = tiling; }
  // Calls the observer, if any. Whatever it throws passes on.
  void notifyUpdate(Document& document, const std::string& handle);
  // Told of the solid every solid subtraction in its drawings took away, once it is committed
  // (host::CutLog records them); an empty function stops it. It must not throw.
  using CutObserver = std::function<void(const kernel::Solid& removed)>;
  void setCutObserver(CutObserver observer) { cutObserver_ = std::move(observer); }
  void notifyCut(const kernel::Solid& removed) const {
    if (cutObserver_) cutObserver_(removed);
  }

 private:
  bool visible_ = false;
  std::vector<std::shared_ptr<Document>> documents_;
  std::shared_ptr<Document> active_;
  std::weak_ptr<Documents> documentsView_;
  host::UpdateObserver observer_;
  CutObserver cutObserver_;
  kernel::Tiling solidTiling_ = kernel::Tiling::standard();
  uint32_t runningCookie_ = 0;
};

class Documents : public automation::Dispatchable<Documents> {
 public:
  static constexpr const char* kTypeName = "CadDocuments";
  static const automation::Members<Documents>& members();
  explicit Documents(std::shared_ptr<Application> application) : application_(std::move(application)) {}

  // A new empty drawing, made the active one.
  std::shared_ptr<Document> add();
  int32_t count() const;
  // From 0; outside: kInvalidIndex.
  std::shared_ptr<Document> item(int32_t index) const;
  std::vector<automation::Variant> enumerate();

 private:
  std::shared_ptr<Application> application_;
};

// ---------------------------------------------------------------------------------------------------------

class Document : public automation::Dispatchable<Document> {
  struct Private {};

 public:
  static constexpr const char* kTypeName = "CadDocument";
  static const automation::Members<Document>& members();
  Document(std::weak_ptr<Application> application, std::string name, Private)
      : application_(std::move(application)), name_(std::move(name)) {}
  static std::shared_ptr<Document> create(std::weak_ptr<Application> application, std::string name);

  // Automation members.
  std::string name() const { return name_; }
  // Raises "Application was closed" when the application no longer lives.
  std::shared_ptr<Application> application() const;
  std::shared_ptr<ModelSpace> modelSpace();
  std::shared_ptr<Groups> groups();
  // "CECOLOR" takes a colour text (kernel::Color::parse); an unknown name or a refused value: kInvalidInput.
  void setVariable(std::string name, automation::Variant value);
  automation::Variant getVariable(std::string name) const;

  // Model. Entities made here take the current colour and the next handle, and go to the end of model space.
  using Geometry = std::variant<kernel::Curve, kernel::Region, kernel::Solid>;
  std::shared_ptr<Entity> addEntity(Geometry geometry);
  // A 3dSolid of `shape` (a solid or a compound of solids, as the kernel's makers give them), tiled as
  // the application says.
  std::shared_ptr<Entity> addSolid(const TopoDS_Shape& shape);
  // How the application keeps its solids (Application::solidTiling; the standard tiling without one).
  kernel::Tiling solidTiling() const;
  // Removes the entity from model space and from every group (the entity marks itself erased).
  void remove(const Entity& entity);
  const std::vector<std::shared_ptr<Entity>>& entities() const { return entities_; }
  std::shared_ptr<Entity> findEntity(std::string_view handle) const;

  // Groups, found by name without regard to case; nullptr when absent.
  std::shared_ptr<Group> findGroup(std::string_view name) const;
  // The group of that name, made (empty, at the end) when missing. An empty name: kInvalidInput.
  std::shared_ptr<Group> addGroup(std::string_view name);
  const std::vector<std::shared_ptr<Group>>& groupList() const { return groups_; }

  const kernel::Color& currentColor() const { return color_; }
  void notifyUpdate(const Entity& entity);
  void notifyCut(const kernel::Solid& removed) const;

 private:
  std::weak_ptr<Application> application_;
  std::string name_;
  std::vector<std::shared_ptr<Entity>> entities_;
  std::vector<std::shared_ptr<Group>> groups_;
  std::weak_ptr<ModelSpace> modelSpaceView_;
  std::weak_ptr<Groups> groupsView_;
  kernel::Color color_;
  // Handles count up from here in hexadecimal and are never reused in a drawing.
  uint32_t nextHandle_ = 0x20;
};

class ModelSpace : public automation::Dispatchable<ModelSpace> {
 public:
  static constexpr const char* kTypeName = "CadModelSpace";
  static const automation::Members<ModelSpace>& members();
  explicit ModelSpace(std::shared_ptr<Document> document) : document_(std::move(document)) {}

  std::shared_ptr<Entity> addLine(automation::Variant start, automation::Variant end);
  std::shared_ptr<Entity> addArc(automation::Variant centre, double radius, double startAngle, double endAngle);
  std::shared_ptr<Entity> addCircle(automation::Variant centre, double radius);
  std::shared_ptr<Entity> addPolyline(automation::Variant coordinates);
  automation::Variant addRegion(automation::Variant curves);
  std::shared_ptr<Entity> addCylinder(automation::Variant centre, double radius, double height);
  std::shared_ptr<Entity> addBox(automation::Variant centre, double length, double width, double height);
  std::shared_ptr<Entity> addExtrudedSolid(automation::Variant region, double height, double taper);
  std::shared_ptr<Entity> addExtrudedSolidAlongPath(automation::Variant region, automation::Variant path);
  std::shared_ptr<Entity> addRevolvedSolid(automation::Variant region, automation::Variant axisPoint,
                                           automation::Variant axisDirection, double angle);
  int32_t count() const;
  std::shared_ptr<Entity> item(int32_t index) const;
  std::vector<automation::Variant> enumerate();

 private:
  std::shared_ptr<Document> document_;
};

class Groups : public automation::Dispatchable<Groups> {
 public:
  static constexpr const char* kTypeName = "CadGroups";
  static const automation::Members<Groups>& members();
  explicit Groups(std::shared_ptr<Document> document) : document_(std::move(document)) {}

  // By name (a text, any case: kKeyNotFound when absent) or by index from 0 (a number: kInvalidIndex).
  std::shared_ptr<Group> item(automation::Variant key) const;
  // The group of that name, made when missing (an existing one is returned as it is).
  std::shared_ptr<Group> add(std::string name);
  int32_t count() const;
  std::vector<automation::Variant> enumerate();

 private:
  std::shared_ptr<Document> document_;
};

class Group : public automation::Dispatchable<Group> {
 public:
  static constexpr const char* kTypeName = "CadGroup";
  static const automation::Members<Group>& members();
  explicit Group(std::string name) : name_(std::move(name)) {}

  std::string name() const { return name_; }
  int32_t count() const;
  std::shared_ptr<Entity> item(int32_t index) const;
  std::vector<automation::Variant> enumerate();
  // An array of live entities of the group's drawing, appended in order; ones already in the group are
  // skipped. A non-entity or an entity of another drawing: kInvalidInput; an erased one: kErased. All are
  // checked before any is appended.
  void appendItems(automation::Variant entities);

  // Host side and model.
  const std::vector<std::shared_ptr<Entity>>& memberList() const { return members_; }
  void append(const std::shared_ptr<Entity>& entity);
  void remove(const Entity& entity);
  void setDocument(std::weak_ptr<Document> document) { document_ = std::move(document); }

 private:
  std::string name_;
  std::weak_ptr<Document> document_;
  std::vector<std::shared_ptr<Entity>> members_;
};

// ---------------------------------------------------------------------------------------------------------

enum class EntityKind { kLine, kArc, kCircle, kPolyline, kRegion, kSolid };

// "Line", "Arc", "Circle", "Polyline", "Region", "3dSolid".
std::string_view objectNameOf(EntityKind kind);

// One entity of a drawing. One C++ class for every kind: each kind answers its own member table (the
// members every entity has, then those of its kind), so an Arc has no Volume and a Region no Coordinate.
class Entity : public automation::Object {
 public:
  static constexpr const char* kTypeName = "CadEntity";
  Entity(std::weak_ptr<Document> document, std::string handle, kernel::Color color,
         Document::Geometry geometry);

  const automation::TypeInfo& typeInfo() const override;
  automation::InvokeResult invoke(automation::DispId id, automation::InvokeKind kind,
                                  std::vector<automation::Variant> args) noexcept override;

  // Members of every entity. Each raises kErased once the entity is erased.
  void erase();  // Delete
  bool visible() const;
  void setVisible(bool visible);
  void move(automation::Variant from, automation::Variant to);
  void rotate3D(automation::Variant p1, automation::Variant p2, double angle);
  // Applies `motion` to the geometry; raises "Invalid input" (and leaves it) when the result leaves
  // the modelling range (model_range.h).
  void place(const gp_Trsf& motion);
  void update();
  std::string objectName() const;
  std::string handleText() const;

  // Line, Arc.
  automation::Variant startPoint() const;
  automation::Variant endPoint() const;

  // Polyline. Vertex indexes from 0 (outside: kInvalidInput); points are (x, y) in the polyline's plane.
  automation::Variant coordinate(int32_t index) const;
  void setCoordinate(int32_t index, automation::Variant point);
  automation::Variant coordinates() const;
  void setBulge(int32_t index, double bulge);
  double getBulge(int32_t index) const;
  double elevation() const;
  void setElevation(double elevation);

  // Region, 3dSolid.
  void boolean(int32_t operation, automation::Variant other);
  double area() const;
  automation::Variant checkInterference(automation::Variant other, bool create);
  double volume() const;

  // Model and host side; these do not check erasure.
  EntityKind kind() const { return kind_; }
  bool erased() const { return erased_; }
  void markErased() { erased_ = true; }
  const std::string& handle() const { return handle_; }
  const kernel::Color& color() const { return color_; }
  bool isVisible() const { return visible_; }
  bool isCurve() const { return std::holds_alternative<kernel::Curve>(geometry_); }
  const kernel::Curve& curve() const { return std::get<kernel::Curve>(geometry_); }
  const kernel::Region& region() const { return std::get<kernel::Region>(geometry_); }
  const kernel::Solid& solid() const { return std::get<kernel::Solid>(geometry_); }
  // Counts the changes of the geometry (Booleans, moves, turns), so a host can tell an unchanged
  // entity without comparing shapes.
  std::uint64_t geometryRevision() const { return revision_; }
  std::shared_ptr<Document> document() const { return document_.lock(); }
  // The solid, the region's faces or the curve's wire, placement applied.
  TopoDS_Shape shape() const;

 private:
  const automation::Members<Entity>& table() const;
  void requireLive() const;
  kernel::PolylineCurve& polyline();
  const kernel::PolylineCurve& polyline() const;
  // The live entity of the same drawing and kind behind `other`; kInvalidInput or kErased otherwise.
  std::shared_ptr<Entity> sameKindOperand(const automation::Variant& other) const;

  std::weak_ptr<Document> document_;
  std::string handle_;
  kernel::Color color_;
  Document::Geometry geometry_;
  EntityKind kind_;
  bool visible_ = true;
  bool erased_ = false;
  std::uint64_t revision_ = 0;
};

// The live entity of `document` behind an automation argument; kInvalidInput when it is not one of ours or
// belongs to another drawing, kErased when it was erased. Empty or Nothing: ObjectNotSet.
std::shared_ptr<Entity> entityArgument(const Document& document, const automation::Variant& value);

}  // namespace embedded_cad
