/*
 * Converts values between Python and automation variants, and lets Python reach automation objects
 * by member name. Attribute access on an Object either gets a property at once or hands out a
 * Member; both then go through `invoke`, which runs the call without the interpreter lock and
 * returns by way of `fromVariant` or `raiseAutomationError`. The conversions and the errors use
 * the handles that `addObjectTypes` fills, so it has to run before them.
 */
#include "python/variants.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>

#include "automation/error.h"
#include "cli/describe.h"
#include "cli/messages.h"
#include "cli/runner.h"

namespace zelmo_python {

namespace {

using automation::InvokeKind;
using automation::Variant;

// The two values of automation that Python has no word for.
struct NullType {};
struct NothingType {};

// Held for the life of the process (handles, not objects: nothing to release after the interpreter
// has gone).
py::handle automationErrorType;
py::handle noSuchMemberType;
// `toVariant` recognizes these two by identity, not by type or equality, so there must be just one
// object of each.
py::handle nullValue;
py::handle nothingValue;

// Elements are converted one by one through `toVariant`, so nesting is kept: [[1, 2], [3, 4]]
// becomes an array holding two arrays, not a two-dimensional one. A numpy array of two dimensions
// goes the same way, row by row.
Variant arrayOf(py::handle sequence) {
  std::vector<Variant> elements;
  for (py::handle element : sequence) elements.push_back(toVariant(element));
  return Variant(automation::Array(0, std::move(elements)));
}

// The narrowest type that holds the value wins: 32767 stays an Integer, 32768 becomes a Long and
// 2147483648 a Double. A Double is exact only up to 2^53, so larger integers may be rounded.
Variant integerOf(long long value) {
  if (value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max())
    return Variant(static_cast<int16_t>(value));
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(value));
  return Variant(static_cast<double>(value));
}

const automation::TypeInfo& typeOf(const automation::ObjectPtr& object) { return object->typeInfo(); }

// A get of a property without arguments is made at once on attribute access; anything else named
// is handed out as a member to call.
bool isPlainProperty(const automation::TypeInfo& info, const std::string& name) {
  // The loop can't stop at the first get, since a later entry of the same name may be a method,
  // and that makes the name one to call. A property that can only be put, or whose gets all take
  // arguments, leaves this false too.
  bool get = false;
  for (const automation::MemberInfo* entry : info.entriesOf(name)) {
    if (entry->kind == InvokeKind::Method) return false;
    if (entry->kind == InvokeKind::PropertyGet) get = get || entry->params.empty();
  }
  return get;
}

// A property with both a get and a put has two entries of one name; it is listed once, at its
// first place. The enumerator is left out because Python reaches it through iteration.
std::vector<std::string> memberNames(const automation::TypeInfo& info) {
  std::vector<std::string> names;
  for (const automation::MemberInfo& member : info.members)
    if (member.id != automation::kEnumeratorId &&
        std::find(names.begin(), names.end(), member.name) == names.end())
      names.push_back(member.name);
  return names;
}

// Must run with the interpreter lock held, so calls convert their arguments before `invoke`
// releases it.
std::vector<Variant> argumentsOf(const py::args& args) {
  std::vector<Variant> out;
  out.reserve(args.size());
  for (py::handle arg : args) out.push_back(toVariant(arg));
  return out;
}

}  // namespace

// The order of the checks matters, as several Python types pass more than one of them. Special
// objects and exact kinds come first, and the conversions through `__index__` and `__float__` are
// the last resort before the TypeError.
Variant toVariant(py::handle value) {
  if (value.is_none()) return Variant();
  if (value.is(nullValue)) return Variant::null();
  if (value.is(nothingValue)) return Variant::nothing();
  // Python's bool is a subclass of int, so it is tested before the integers; otherwise True would
  // arrive as Integer 1.
  if (PyBool_Check(value.ptr())) return Variant(value.cast<bool>());
  if (py::isinstance<ObjectRef>(value)) return Variant(value.cast<const ObjectRef&>().object);
  if (PyUnicode_Check(value.ptr())) return Variant(value.cast<std::string>());
  if (PyLong_Check(value.ptr())) {
    // An integer beyond 64 bits sets this flag instead of raising a Python error, so 2**63 goes on
    // as a Double.
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) return Variant(PyLong_AsDouble(value.ptr()));
    return integerOf(n);
  }
  if (PyFloat_Check(value.ptr())) return Variant(PyFloat_AS_DOUBLE(value.ptr()));
  if (py::isinstance<py::array>(value)) {
    const auto array = py::reinterpret_borrow<py::array>(value);
    // An array of no dimensions cannot be iterated; `item()` takes out its single value as a
    // Python scalar, which is then converted by its own kind.
    if (array.ndim() == 0) return toVariant(array.attr("item")());
    // Only arrays whose elements already are doubles go this way. An integer array falls through
    // to `arrayOf`, so its elements become Integer or Long by size.
    if (array.ndim() == 1 && py::isinstance<py::array_t<double>>(array)) {
      // The form points and coordinate lists take, without a Python object per element.
      const auto doubles = array.cast<py::array_t<double, py::array::forcecast>>();
      const auto view = doubles.unchecked<1>();
      std::vector<double> numbers(static_cast<size_t>(view.shape(0)));
      for (py::ssize_t i = 0; i < view.shape(0); ++i) numbers[static_cast<size_t>(i)] = view(i);
      return Variant(automation::Array::ofDoubles(numbers));
    }
    return arrayOf(array);
  }
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) return arrayOf(value);
  // Numpy's integers are not subclasses of int but offer `__index__`. The result is a Python int,
  // so the second pass ends in the integer branch and sizes it alike: a numpy 5 becomes an
  // Integer.
  if (PyIndex_Check(value.ptr())) return toVariant(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
  // Takes number types that are not subclasses of float, such as numpy's float32 or Decimal.
  if (py::hasattr(value, "__float__")) return Variant(value.cast<double>());
  throw py::type_error("a " + std::string(py::str(value.get_type().attr("__name__"))) +
                       " cannot be passed to an automation member");
}

// Not an exact inverse of `toVariant`: a tuple or numpy array that went in comes back as a list,
// and Integer and Long both become int. It creates Python objects, so the interpreter lock must be
// held.
py::object fromVariant(const Variant& value) {
  switch (value.type()) {
    case automation::VarType::Empty: return py::none();
    case automation::VarType::Null: return py::reinterpret_borrow<py::object>(nullValue);
    case automation::VarType::Boolean: return py::bool_(value.toBoolean());
    case automation::VarType::Integer:
    case automation::VarType::Long: return py::int_(value.toLong());
    case automation::VarType::Double: return py::float_(value.toDouble());
    case automation::VarType::String: return py::str(value.toString());
    case automation::VarType::Object: {
      automation::ObjectPtr object = value.toObject();
      if (!object) return py::reinterpret_borrow<py::object>(nothingValue);
      return py::cast(ObjectRef{std::move(object)});
    }
    case automation::VarType::Array: {
      py::list list;
      for (const Variant& element : value.array().elements()) list.append(fromVariant(element));
      return list;
    }
  }
  // Reached only for a type that has no case above.
  return py::none();
}

void raiseAutomationError(const automation::ObjectPtr& object, const std::string& name, InvokeKind kind,
                          const std::vector<Variant>& args, const automation::ErrorInfo& error) {
  std::string message = cli::callFailureText(name, error);
  if (object) message += cli::callAdvice(Variant(object), name, kind, args, error);
  // The choice of type decides how Python reacts: `hasattr` and `getattr` with a default absorb a
  // missing member, while other failures pass through them.
  const bool noSuchMember = error.hresult == static_cast<uint32_t>(automation::ErrorCode::NoSuchMember);
  const py::handle type = noSuchMember ? noSuchMemberType : automationErrorType;
  // The exception is built as an object first, so that its attributes are set before it is raised.
  py::object exception = type(message);
  exception.attr("hresult") = error.hresult;
  exception.attr("description") = error.description;
  exception.attr("member") = name;
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

py::object invoke(const automation::ObjectPtr& object, const std::string& name, InvokeKind kind,
                  std::vector<Variant> args) {
  // Carries the failure out of the block below, because raising it creates Python objects and
  // needs the interpreter lock again.
  std::optional<automation::ErrorInfo> failure;
  Variant result;
  {
    // The arguments are kept for the advice a failure gets.
    std::vector<Variant> passed = args;
    // Other Python threads can run during the call. Until the block ends nothing here may touch a
    // Python object; leaving it, even by another exception, takes the lock back.
    py::gil_scoped_release unlocked;
    try {
      result = automation::invoke(Variant(object), name, kind, std::move(passed));
    } catch (const automation::Error& error) {
      failure = error.info();
    }
  }
  if (failure) raiseAutomationError(object, name, kind, args, *failure);
  return fromVariant(result);
}

void addObjectTypes(py::module_& module) {
  automationErrorType = py::handle(PyErr_NewExceptionWithDoc(
      "zelmo.AutomationError",
      "A call of an automation member failed: str() is the message the zelmo command gives, "
      "hresult and description the automation error, member the name called.",
      PyExc_Exception, nullptr));
  // With both bases, `except AutomationError` and `except AttributeError` each catch it.
  const py::tuple bases = py::make_tuple(automationErrorType, py::handle(PyExc_AttributeError));
  noSuchMemberType = py::handle(PyErr_NewExceptionWithDoc(
      "zelmo.NoSuchMemberError", "The object has no member of that name (an AutomationError and an AttributeError).",
      bases.ptr(), nullptr));
  module.attr("AutomationError") = automationErrorType;
  module.attr("NoSuchMemberError") = noSuchMemberType;

  // No constructor is bound for either type, so Python code can't create a second instance that
  // would fail the identity checks.
  py::class_<NullType>(module, "_NullType")
      .def("__repr__", [](const NullType&) { return "zelmo.Null"; })
      .def("__bool__", [](const NullType&) { return false; });
  py::class_<NothingType>(module, "_NothingType")
      .def("__repr__", [](const NothingType&) { return "zelmo.Nothing"; })
      .def("__bool__", [](const NothingType&) { return false; });
  // The classes must be registered before these casts. `release` gives up ownership without
  // dropping the reference, which keeps both objects alive.
  nullValue = py::cast(NullType{}).release();
  nothingValue = py::cast(NothingType{}).release();
  module.attr("Null") = nullValue;
  module.attr("Nothing") = nothingValue;

  py::class_<MemberRef>(module, "Member", "A member of an automation object, called by name with its arguments.")
      .def("__call__",
           [](const MemberRef& member, const py::args& args) {
             // Both kinds are asked for, since the name may be a method or a property get with
             // index arguments.
             return invoke(member.object, member.name, InvokeKind::Method | InvokeKind::PropertyGet,
                           argumentsOf(args));
           })
      .def_property_readonly("name", [](const MemberRef& member) { return member.name; })
      .def_property_readonly("__doc__",
                             [](const MemberRef& member) {
                               return cli::describeMember(typeOf(member.object), member.name).value_or("");
                             })
      .def("__repr__", [](const MemberRef& member) {
        return "<member " + member.name + " of " + typeOf(member.object).name + ">";
      });

  // Python calls `__getattr__` only when ordinary lookup finds nothing, so `_type_name` hides an
  // automation member of that name. `__setattr__` receives every assignment, so nothing can be
  // stored on the wrapper itself.
  py::class_<ObjectRef>(module, "Object",
                        "An automation object: its members called late-bound by name (dir() lists them).")
      .def("__getattr__",
           [](const ObjectRef& self, const std::string& name) -> py::object {
             // Python's own protocols ask for these; an automation member never has such a name.
             if (name.size() > 4 && name.starts_with("__") && name.ends_with("__")) throw py::attribute_error(name);
             const automation::TypeInfo& info = typeOf(self.object);
             // Failing here, rather than on the later call, is what lets `hasattr` answer
             // correctly.
             if (info.entriesOf(name).empty())
               raiseAutomationError(self.object, name, InvokeKind::Method | InvokeKind::PropertyGet, {},
                                    automation::Error(automation::ErrorCode::NoSuchMember).info());
             if (isPlainProperty(info, name)) return invoke(self.object, name, InvokeKind::PropertyGet, {});
             // The member keeps the name as the type information spells it, which may differ from
             // what the caller wrote.
             return py::cast(MemberRef{self.object, info.entriesOf(name).front()->name});
           })
      .def("__setattr__",
           [](const ObjectRef& self, const std::string& name, py::handle value) {
             // The value is converted first, so one that has no variant form raises TypeError
             // before the object is touched.
             std::vector<Variant> args{toVariant(value)};
             invoke(self.object, name, InvokeKind::PropertyPut, std::move(args));
           })
      .def("__dir__", [](const ObjectRef& self) { return memberNames(typeOf(self.object)); })
      .def("__iter__",
           [](const ObjectRef& self) {
             // The whole collection is read before the first element is handed out, so the loop
             // runs over a snapshot. Unlike `invoke`, this keeps the interpreter lock.
             std::vector<Variant> members;
             try {
               members = automation::enumerate(Variant(self.object));
             } catch (const automation::Error& error) {
               raiseAutomationError(self.object, "_NewEnum", InvokeKind::Method, {}, error.info());
             }
             py::list list;
             for (const Variant& member : members) list.append(fromVariant(member));
             return list.attr("__iter__")();
           })
      .def("__eq__",
           [](const ObjectRef& self, py::handle other) {
             // Two wrappers are equal when they hold the same underlying object, even if Python
             // received them from separate calls. The hash uses the same identity, so they also
             // match as dictionary keys.
             return py::isinstance<ObjectRef>(other) &&
                    &other.cast<const ObjectRef&>().object->identity() == &self.object->identity();
           })
      .def("__hash__", [](const ObjectRef& self) { return std::hash<const void*>()(&self.object->identity()); })
      .def_property_readonly("_type_name", [](const ObjectRef& self) { return typeOf(self.object).name; })
      .def("__repr__", [](const ObjectRef& self) { return "<zelmo.Object " + typeOf(self.object).name + ">"; });
}

}  // namespace zelmo_python
