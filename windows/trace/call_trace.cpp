/*
 * Records calls on automation objects by putting a forwarding wrapper in front of each one. A call
 * goes through the wrapper to its target, and objects in the result are wrapped in turn, so the
 * trace follows a client from one object to the next. The wrappers share one state with the
 * CallTrace that made them, so opening, switching or closing the file takes effect in all of them
 * at once. Without a file, calls are still forwarded and results still wrapped.
 */
#include "call_trace.h"

#include <charconv>

#include "automation/error.h"

namespace call_trace {

struct CallTrace::State {
  std::FILE* file = nullptr;
};

namespace {

using automation::InvokeKind;
using automation::ObjectPtr;
using automation::Variant;

// The shortest text that reads back to `value`, always with a point or an exponent so a Double
// never reads as an Integer.
std::string number(double value) {
  // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of room.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string out(buffer, end);
  // 3 becomes "3.0", while "0.5" and "1e+30" stay as they are; the letters i and n keep "inf" and
  // "nan" from getting a suffix.
  if (out.find_first_of(".ein") == std::string::npos) out += ".0";
  return out;
}

std::string objectText(automation::Object& object) {
  std::string out = object.typeInfo().name;
  // Entities by their handle, which both builds give out in the same order.
  if (const auto id = object.idOf("Handle")) {
    const automation::InvokeResult handle = object.invoke(*id, InvokeKind::PropertyGet, {});
    if (handle.ok() && handle.value.type() == automation::VarType::String) out += "#" + handle.value.toString();
  }
  return out;
}

Variant wrapValue(const std::shared_ptr<CallTrace::State>& state, Variant value);

class Traced final : public automation::Object {
 public:
  Traced(ObjectPtr target, std::shared_ptr<CallTrace::State> state)
      : target_(std::move(target)), state_(std::move(state)) {}

  const automation::TypeInfo& typeInfo() const override { return target_->typeInfo(); }
  std::optional<automation::DispId> idOf(std::string_view name) const override { return target_->idOf(name); }
  // Passes through to the target, so text() can reach the object behind a wrapper.
  automation::Object& identity() override { return target_->identity(); }

  automation::InvokeResult invoke(automation::DispId id, InvokeKind kind, std::vector<Variant> args) noexcept override {
    std::string line;
    // The arguments are put into words before the call, because they are moved into the target
    // below.
    if (state_->file) line = callText(id, kind, args);
    automation::InvokeResult result = target_->invoke(id, kind, std::move(args));
    try {
      // Wrapping happens even while no file is open, so objects obtained earlier are recorded once
      // recording starts.
      if (result.ok()) result.value = wrapValue(state_, std::move(result.value));
      if (state_->file) {
        // A method reads like "T.M(1, 2&) = 3.0", a property put like "T.P =(1)" with no result,
        // and a failure ends in " ! " with its code and description.
        line += result.ok() ? (kind == InvokeKind::PropertyPut ? "" : " = " + CallTrace::text(result.value))
                            : " ! " + result.error->hresultText() + " " + result.error->description;
        std::fprintf(state_->file, "%s\n", line.c_str());
        // Flushed after each call, so the lines so far are in the file if the process ends
        // abruptly.
        std::fflush(state_->file);
      }
    } catch (...) {
      // The trace must not change the call: its result stands whatever the record could not write.
    }
    return result;
  }

 private:
  std::string callText(automation::DispId id, InvokeKind kind, const std::vector<Variant>& args) const {
    const automation::MemberInfo* member = target_->typeInfo().find(id, kind);
    // An id the member table does not know for this kind of call is written as its number, such as
    // "#12".
    std::string out = target_->typeInfo().name + "." + (member ? member->name : "#" + std::to_string(id));
    if (kind == InvokeKind::PropertyPut) out += " =";
    out += "(";
    for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + CallTrace::text(args[i]);
    return out + ")";
  }

  ObjectPtr target_;
  std::shared_ptr<CallTrace::State> state_;  // shared: wrapped objects may outlive the trace
};

ObjectPtr wrapObject(const std::shared_ptr<CallTrace::State>& state, ObjectPtr target) {
  // An object that is already wrapped is returned as it is; a second wrapper would record each
  // call twice.
  if (!target || dynamic_cast<Traced*>(target.get())) return target;
  return std::make_shared<Traced>(std::move(target), state);
}

Variant wrapValue(const std::shared_ptr<CallTrace::State>& state, Variant value) {
  if (value.isObject()) return Variant(wrapObject(state, value.toObject()));
  if (value.isArray())
    for (Variant& element : value.array().elements()) element = wrapValue(state, std::move(element));
  return value;
}

}  // namespace

CallTrace::CallTrace() : state_(std::make_shared<State>()) {}

// Closes the file and clears the shared pointer, so wrappers that live on keep forwarding but
// write nothing.
CallTrace::~CallTrace() { recordTo(""); }

void CallTrace::recordTo(const std::string& path) {
  if (state_->file) std::fclose(state_->file);
  // Cleared before the new file is opened, so a failed open leaves recording off rather than a
  // closed handle in use.
  state_->file = nullptr;
  if (path.empty()) return;
  state_->file = std::fopen(path.c_str(), "w");
  if (!state_->file) throw automation::cadFailure("Cannot write the trace " + path);
}

ObjectPtr CallTrace::wrap(ObjectPtr target) { return wrapObject(state_, std::move(target)); }

Variant CallTrace::wrap(Variant value) { return wrapValue(state_, std::move(value)); }

std::string CallTrace::text(const Variant& value) {
  switch (value.type()) {
    case automation::VarType::Empty: return "Empty";
    case automation::VarType::Null: return "Null";
    case automation::VarType::Boolean: return value.toBoolean() ? "True" : "False";
    case automation::VarType::Integer: return value.toString();
    // The suffix tells a Long from an Integer: 5 is written "5&" as a Long and "5" as an Integer.
    case automation::VarType::Long: return value.toString() + "&";
    case automation::VarType::Double: return number(value.toDouble());
    case automation::VarType::String: return "\"" + value.toString() + "\"";
    case automation::VarType::Object: {
      const ObjectPtr object = value.toObject();
      // The object itself, not a wrapper: asking a wrapper for the handle would be a call to record.
      return object ? objectText(object->identity()) : "Nothing";
    }
    case automation::VarType::Array: {
      std::string out = "[";
      for (size_t i = 0; i < value.array().size(); ++i)
        out += (i ? ", " : "") + text(value.array().elements()[i]);
      return out + "]";
    }
  }
  return "?";
}

}  // namespace call_trace
