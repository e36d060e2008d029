#include "component/zelmo3.h"

#include <atomic>
#include <cmath>

#include "automation/checked.h"
#include "automation/message_box.h"
#include "cad/cad.h"

namespace zelmo {

using automation::Array;
using automation::pointVariant;

namespace {

std::atomic<int> instancesAlive{0};

// Title of the component's message box: the library's name, as the platform shows by default.
constexpr const char* kMessageBoxTitle = "Zelmo";

}  // namespace

const automation::Members<Zelmo3>& Zelmo3::members() {
  // Member ids are the positions in the _Zelmo3 table (Name's get and put share id 1; 2 is the
  // put's slot). Hosts bind to them: append new members, never renumber.
  static const auto table =
      automation::Members<Zelmo3>(std::string(kInterfaceName))
          .property(1, "Name", &Zelmo3::getName, &Zelmo3::setName)
          .method(3, "StartAcad", &Zelmo3::StartAcad)
          .method(4, "MakeRegion", &Zelmo3::MakeRegion, {"PolyLine"})
          .method(5, "ToolExtrudeLine", &Zelmo3::ToolExtrudeLine,
                  {"point1", "point2", "point3", "point4", "point5", "z"})
          .method(6, "ToolPolyCreate", &Zelmo3::ToolPolyCreate)
          .method(7, "MoveTool", &Zelmo3::MoveTool, {"x", "y", "z"})
          .method(8, "MakeToolMill", &Zelmo3::MakeToolMill, {"centerpoint", "dia", "length", "CornerRad"},
                  "Cad3dSolid")
          .method(9, "MakeToolLathe", &Zelmo3::MakeToolLathe, {"NumPoints", "NumRad", "ToolPoints", "ToolRadii"},
                  "Cad3dSolid")
          .method(10, "SubtractToolFromGroup", &Zelmo3::SubtractToolFromGroup)
          .method(11, "SubtractArcToolFromGroup", &Zelmo3::SubtractArcToolFromGroup)
          .method(12, "ToolRevolveArc", &Zelmo3::ToolRevolveArc,
                  {"centerpoint", "vpoint1", "vpoint2", "vpoint3", "vpoint4", "sweep", "EndPoint", "dia"})
          .method(13, "ToolExtrudePath", &Zelmo3::ToolExtrudePath, {"StartPoint", "EndPoint"})
          .method(14, "subtract", &Zelmo3::subtract, {"tool:Cad3dSolid"})
          .method(15, "drill_path", &Zelmo3::drill_path, {"x", "y", "z", "height", "radius"})
          .method(16, "distance", &Zelmo3::distance, {"x1", "y1", "x2", "y2"})
          .method(17, "setcolor", &Zelmo3::setcolor, {"color"})
          .method(18, "RotateAxis", &Zelmo3::RotateAxis, {"Axis", "angle"})
          .method(19, "ToolMillArc", &Zelmo3::ToolMillArc,
                  {"centerpoint", "EndPoint", "vpoint1", "vpoint2", "vpoint3", "vpoint4", "r1", "r2", "startangle",
                   "endangle"})
          .method(20, "LatheInsert", &Zelmo3::LatheInsert,
                  {"NumPoints", "NumRad", "ToolPoints", "ToolRadii", "StartPoint", "EndPoint", "sp"})
          .method(21, "LatheLine", &Zelmo3::LatheLine,
                  {"NumPoints", "NumRad", "ToolPoints", "ToolRadii", "PathPoints", "StartPoint", "EndPoint", "sp"})
          .method(22, "LatheArc", &Zelmo3::LatheArc, {"Arc1", "Arc2", "Line1", "Line2", "EndPoint"});
  return table;
}

Zelmo3::Zelmo3() { ++instancesAlive; }

Zelmo3::~Zelmo3() { --instancesAlive; }

int Zelmo3::liveInstances() { return instancesAlive.load(); }

std::string Zelmo3::getName() const { return Name; }

void Zelmo3::setName(std::string name) { Name = std::move(name); }

void Zelmo3::RefreshDocument() {
  AcadApp = cad::Document(AcadDoc).application();
  AcadDoc = cad::Application(AcadApp).activeDocument().object();
}

Variant Zelmo3::callOwn(std::string_view operation, std::vector<Variant> args) {
  return automation::call(Variant(shared_from_this()), operation, std::move(args));
}

void Zelmo3::deletePreviousTool() {
  // The previous tool may already be gone: deleted by the host, or consumed by a subtraction (right
  // after MakeToolLathe the tool is CutSolid).
  try {
    cad::Entity(ToolSolid).Delete();
  } catch (const automation::Error&) {
    // Nothing to delete: the new tool replaces it all the same.
  }
}

void Zelmo3::subtractFromEveryMember(const cad::Group& part, const std::function<Variant()>& makeCut) {
  cad::forEachMember(part, [&](int16_t i) {
    const cad::Solid3d member = part.solid(i);
    CutSolid = makeCut();
    member.Boolean(Variant(cad::kSubtraction), CutSolid);
    member.Update();
  });
}

int16_t Zelmo3::StartAcad() {
  // Attach to a running application first; start one only when none is running.
  try {
    AcadApp = cad::Application::attachRunning().object();
  } catch (const automation::Error&) {
    try {
      AcadApp = cad::Application::start().object();
    } catch (const automation::Error& failure) {
      automation::showMessageBox(failure.description(), kMessageBoxTitle);
      return 0;
    }
  }

  // From here every step runs even when one before it failed, as the placeholders are independent.
  // A failure no longer passes for success, though: the result is 0 unless every step worked, so a
  // host learns that, say, no drawing was open.
  bool stepFailed = false;
  auto step = [&stepFailed](auto&& action) {
    try {
      action();
    } catch (const automation::Error&) {
      stepFailed = true;
    }
  };
  step([&] { ToolLength = 2.0; });
  step([&] { cad::Application(AcadApp).setVisible(true); });
  step([&] { AcadDoc = cad::Application(AcadApp).activeDocument().object(); });
  step([&] {
    ToolSolid = cad::Document(AcadDoc).modelSpace().AddCylinder(pointVariant(-100.0, -100.0, 0),
                                                                 Variant(int16_t{1}), Variant(ToolLength));
  });
  step([&] { callOwn("ToolPolyCreate"); });
  return stepFailed ? 0 : 1;
}

void Zelmo3::ToolPolyCreate() {
  RefreshDocument();
  // The unit square, counterclockwise, closed by repeating its first vertex; ToolExtrudeLine
  // reshapes these five vertices.
  const Variant vertices = cad::coordList({-100.0, 0, 0,    //
                                           -100.0, 1.0, 0,  //
                                           -101.0, 1.0, 0,  //
                                           -101.0, 0, 0,    //
                                           -100.0, 0, 0});
  ToolPoly = cad::Document(AcadDoc).modelSpace().AddPolyline(vertices);
}

Variant Zelmo3::MakeRegion(Variant PolyLine) {
  // The CAD application skips the two empty entries of the list.
  const Variant curves(Array(0, {PolyLine, Variant(), Variant()}));
  return cad::Document(AcadDoc).modelSpace().AddRegion(curves);
}

Variant Zelmo3::distance(double x1, double y1, double x2, double y2) {
  using automation::checkFinite;
  const double a = std::abs(checkFinite(y2 - y1));
  const double b = std::abs(checkFinite(x2 - x1));
  return Variant(checkFinite(std::sqrt(checkFinite(checkFinite(b * b) + checkFinite(a * a)))));
}

void Zelmo3::setcolor(Variant color) {
  // A number becomes its decimal text; the CAD application decides which texts are colours.
  const std::string text = color.toString();
  cad::Document(AcadDoc).SetVariable("CECOLOR", Variant(text));
}

}  // namespace zelmo
