#include "served_application.h"

#include <signal.h>

#include <array>

#include "automation/dispatch.h"
#include "automation/registry.h"
#include "call_trace.h"
#include "embedded_cad/host.h"

namespace cad_server {

namespace {

namespace host = embedded_cad::host;

// The application as a client of the server sees it: the embedded application's members, and a
// host's own members beside them at ids of their own.
class ServedApplication final : public automation::Object {
 public:
  ServedApplication(automation::ObjectPtr application, std::function<void()> quit,
                    std::function<std::string(const std::string&)> hostPath)
      : application_(trace_.wrap(std::move(application))), quit_(std::move(quit)), hostPath_(std::move(hostPath)) {}

  const automation::TypeInfo& typeInfo() const override { return application_->typeInfo(); }

  std::optional<automation::DispId> idOf(std::string_view name) const override {
    if (auto id = HostMembers::members().typeInfo().idOf(name)) return id;
    return application_->idOf(name);
  }

  automation::InvokeResult invoke(automation::DispId id, automation::InvokeKind kind,
                                  std::vector<automation::Variant> args) noexcept override {
    if (id >= kFirstHostMember) return HostMembers::members().invoke(host_, id, kind, args);
    return application_->invoke(id, kind, std::move(args));
  }

  automation::Object& identity() override { return application_->identity(); }

 private:
  // Clear of the ids the object model uses, which are small.
  static constexpr automation::DispId kFirstHostMember = 1000;

  struct HostMembers {
    ServedApplication* self;

    static const automation::Members<HostMembers>& members() {
      static const auto table =
          automation::Members<HostMembers>("CadServerHost")
              .method(kFirstHostMember, "Quit", &HostMembers::quit)
              .method(kFirstHostMember + 1, "AddStockBox", &HostMembers::addStockBox,
                      {"x0", "y0", "z0", "x1", "y1", "z1"})
              .method(kFirstHostMember + 2, "AddStockCylinder", &HostMembers::addStockCylinder, {"x0", "x1", "radius"})
              .method(kFirstHostMember + 3, "ExportStep", &HostMembers::exportStep, {"path", "group"})
              .method(kFirstHostMember + 4, "MakeGroup", &HostMembers::makeGroup, {"name"})
              .method(kFirstHostMember + 5, "AppendGroup", &HostMembers::appendGroup, {"name", "from"})
              .method(kFirstHostMember + 6, "TraceTo", &HostMembers::traceTo, {"path"});
      return table;
    }
    void quit() { self->quit_(); }
    void addStockBox(double x0, double y0, double z0, double x1, double y1, double z1) {
      host::addStockBox(document(), {x0, y0, z0, x1, y1, z1});
    }
    void addStockCylinder(double x0, double x1, double radius) { host::addStockCylinder(document(), x0, x1, radius); }
    void exportStep(std::string path, std::string group) {
      path = self->hostPath_(path);
      if (group.empty())
        host::exportStep(document(), path);
      else
        host::exportStep(document(), path, group);
    }
    void traceTo(std::string path) { self->trace_.recordTo(path.empty() ? path : self->hostPath_(path)); }
    void makeGroup(std::string name) { host::makeGroup(document(), name); }
    void appendGroup(std::string name, std::string from) { host::appendGroup(document(), name, from); }
    embedded_cad::Document& document() const {
      return *host::activeDocument(*host::applicationOf(self->application_));
    }
  };

  call_trace::CallTrace trace_;  // before application_, which it wraps
  automation::ObjectPtr application_;
  std::function<void()> quit_;
  std::function<std::string(const std::string&)> hostPath_;
  HostMembers host_{this};
};

}  // namespace

void initialise() {
  // The kernel installs its own handlers for the fault and stop signals; in a Winelib process those
  // are Wine's (it ends threads with SIGQUIT and turns faults into the platform's exceptions), so
  // every handler goes back to what it was before.
  std::array<struct sigaction, NSIG> before{};
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, nullptr, &before[signal]);
  host::initialiseKernel();
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &before[signal], nullptr);
  host::registerApplicationClass();
}

automation::ObjectPtr newApplication(std::function<void()> quit,
                                     std::function<std::string(const std::string&)> hostPath) {
  return std::make_shared<ServedApplication>(automation::registry::createObject(host::kProgId), std::move(quit),
                                             std::move(hostPath));
}

}  // namespace cad_server
