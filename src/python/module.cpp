// zelmo._zelmo: the component and the embedded CAD in the interpreter's process, reached as any
// automation host reaches them, and the zelmo command's runs. The package zelmo (python/zelmo)
// builds its Python face on this.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tbb/global_control.h>

#include <memory>

#include "automation/component_library.h"
#include "automation/registry.h"
#include "cli/describe.h"
#include "component/prog_id.h"
#include "embedded_cad/host.h"
#include "python/commands.h"
#include "python/host.h"
#include "python/variants.h"

namespace py = pybind11;
using namespace zelmo_python;

namespace {

// The registered class's type information, for `zelmo describe` and the type stubs. Raises
// KeyError for a class registered without any.
const automation::TypeInfo& registeredType(const std::string& progId) {
  // This has to come before the lookup, because it registers the component's class.
  prepareHost();
  const auto entry = automation::registry::findClass(progId);
  if (!entry || !entry->typeInfo) throw py::key_error(progId + " is registered without type information");
  return *entry->typeInfo;
}

// Calls make at once and wraps the object for Python. An automation error is passed on through
// raiseAutomationError, with progId to name what was asked for; a component library that cannot be
// loaded becomes an ImportError.
py::object created(const std::function<automation::ObjectPtr()>& make, const std::string& progId) {
  try {
    return py::cast(ObjectRef{make()});
  } catch (const automation::Error& error) {
    raiseAutomationError(nullptr, progId, automation::InvokeKind::Method, {}, error.info());
  } catch (const automation::LoadError& error) {
    throw py::import_error(error.what());
  }
}

}  // namespace

PYBIND11_MODULE(_zelmo, module) {
  module.doc() = "The Zelmo3 component and the embedded CAD, late-bound, and the zelmo command's runs.";
  addObjectTypes(module);
  // Sets the UsageError type that runCommand raises, so it must be done at import, before _run can
  // be called.
  addCommandTypes(module);

  module.def(
      "Dispatch",
      [](const std::string& progId) { return created([&] { return createObject(progId); }, progId); },
      py::arg("prog_id"),
      "A new instance of the class registered under prog_id (\"Zelmo.Zelmo3\", \"AutoCAD.Application\"), "
      "made through the registry and its class factory as any automation host makes it.");
  module.def(
      "cad", [] { return created(cadApplication, "AutoCAD.Application"); },
      "The embedded CAD's application object: the running one, or a new one with one drawing open.");
  module.def(
      "set_threads",
      [](int threads) {
        // The kernel's and Open CASCADE's parallel work share one pool; a process of a batch that
        // runs one program on each core keeps to its own.
        static std::unique_ptr<tbb::global_control> limit;
        // The old limit goes first, so 0 or a negative number leaves none in force. While several
        // controls live, TBB applies the smallest. The static pointer keeps a new limit alive
        // after the call returns: set_threads(2) holds until the next set_threads.
        limit.reset();
        if (threads > 0)
          limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                        static_cast<size_t>(threads));
      },
      py::arg("threads"),
      "The threads this process's geometry may use from now on (the meshing and the cuts in parallel); 0 "
      "gives back the default, every core.");
  module.def(
      "_wait_for_background_work",
      [](double seconds) {
        // Other Python threads can run during the wait. The GIL is taken back as the lambda
        // returns, before its result is converted for Python.
        py::gil_scoped_release unlocked;
        return embedded_cad::host::backgroundWorkFinished(seconds);
      },
      py::arg("seconds"));
  // All three arguments must be given; on_call may be None, which runs the command without
  // progress calls.
  module.def("_run", &runCommand, py::arg("arguments"), py::arg("on_call"), py::arg("part"));
  module.def(
      "describe",
      [](const std::string& member) -> std::string {
        // The type is always the component's own, whatever other classes are registered; _members
        // below takes a prog_id instead.
        const automation::TypeInfo& info = registeredType(std::string(zelmo::kProgId));
        if (member.empty()) return cli::describeType(info, std::string(zelmo::kProgId));
        // An empty result means the type has no such member, which Python sees as a KeyError.
        if (auto text = cli::describeMember(info, member)) return *text;
        throw py::key_error(info.name + " has no member " + member);
      },
      py::arg("member") = "", "What `zelmo describe [MEMBER]` prints.");
  // Returns the type's name and a list with one dict for each member entry, in the order of the
  // type information. A property with separate get and put entries therefore appears twice, told
  // apart by its kind.
  module.def(
      "_members",
      [](const std::string& progId) {
        py::list members;
        for (const automation::MemberInfo& member : registeredType(progId).members) {
          // The enumerator entry is left out of the list.
          if (member.id == automation::kEnumeratorId) continue;
          py::list params;
          // Each parameter becomes a tuple of name, type and help, in call order.
          for (const automation::ParamInfo& param : member.params)
            params.append(py::make_tuple(param.name, param.type, param.help));
          // Whatever is neither a property get nor a property put is reported as a method.
          const char* kind = member.kind == automation::InvokeKind::PropertyGet   ? "get"
                             : member.kind == automation::InvokeKind::PropertyPut ? "put"
                                                                                   : "method";
          members.append(py::dict(py::arg("name") = member.name, py::arg("kind") = kind, py::arg("params") = params,
                                  py::arg("result") = member.resultType, py::arg("help") = member.help,
                                  py::arg("signature") = cli::memberSignature(member)));
        }
        return py::make_tuple(registeredType(progId).name, members);
      },
      py::arg("prog_id"));
}
