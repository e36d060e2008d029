#pragma once

// Python values as automation variants and back, and automation objects as Python objects whose
// members are called late-bound by name.
//
//   Python                         variant
//   None                           Empty
//   zelmo.Null                     Null
//   zelmo.Nothing                  Nothing (an Object variant holding none)
//   bool                           Boolean
//   int                            Integer within 16 bits, Long within 32, Double beyond
//   float (and numpy scalars)      Double
//   str                            String
//   list, tuple, 1-D numpy array   Array, lower bound 0, each element converted alike
//   zelmo.Object                   Object
// Results come back the same way, an Array as a list.

#include <pybind11/pybind11.h>

#include <string>

#include "automation/object.h"

namespace zelmo_python {

namespace py = pybind11;

// Raises TypeError for a value of no kind above.
automation::Variant toVariant(py::handle value);
py::object fromVariant(const automation::Variant& value);

// An automation object held from Python: `object.Member(args)` calls a method (or a property get
// with index arguments), `object.Property` gets a property without arguments, `object.Property =
// value` puts one, iteration enumerates a collection.
struct ObjectRef {
  automation::ObjectPtr object;
};

// A member of an object named once, called with its arguments.
struct MemberRef {
  automation::ObjectPtr object;
  std::string name;
};

// Calls `name` on `object` with `args` as `kind`; a failure raises zelmo.AutomationError (or
// zelmo.NoSuchMemberError, also an AttributeError) with the message the command gives: "OP failed:
// DESCRIPTION (HRESULT)" and what the type information adds on further lines.
py::object invoke(const automation::ObjectPtr& object, const std::string& name, automation::InvokeKind kind,
                  std::vector<automation::Variant> args);

// Raises the AutomationError of a failed call of `name` (no advice when `object` is null).
[[noreturn]] void raiseAutomationError(const automation::ObjectPtr& object, const std::string& name,
                                       automation::InvokeKind kind, const std::vector<automation::Variant>& args,
                                       const automation::ErrorInfo& error);

// Adds Object, Member, Null, Nothing, AutomationError and NoSuchMemberError to `module`.
void addObjectTypes(py::module_& module);

}  // namespace zelmo_python
