/*
 * Decorates objects so that a plan decides which invocations fail. FaultInjector::wrap puts a
 * FaultyObject around the target, and whatever a successful call returns goes through wrapValue
 * again, so the wrapping follows the caller from object to object. The wrappers and the injector
 * share one State, which keeps a single call count across them and outlives the injector while a
 * wrapper remains.
 */
#include "automation/fault_injector.h"

#include <utility>

namespace automation {

struct FaultInjector::State {
  FaultPlan plan;
  int calls = 0;
  int memberFailures = 0;  // calls of plan.failMember so far
  std::vector<std::string> names;
};

namespace {

// Declared early because FaultyObject::invoke and wrapValue need each other.
Variant wrapValue(const std::shared_ptr<FaultInjector::State>& state, Variant value);

class FaultyObject : public Object {
 public:
  FaultyObject(std::shared_ptr<FaultInjector::State> state, ObjectPtr inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  const TypeInfo& typeInfo() const override { return inner_->typeInfo(); }
  std::optional<DispId> idOf(std::string_view name) const override { return inner_->idOf(name); }
  Object& identity() override { return inner_->identity(); }

  InvokeResult invoke(DispId id, InvokeKind kind, std::vector<Variant> args) noexcept override {
    const MemberInfo* member = inner_->typeInfo().find(id, kind);
    // A call with no matching type entry is recorded under its decimal id, such as "-4" for the
    // enumerator.
    const std::string name = member ? member->name : std::to_string(id);
    const int call = ++state_->calls;
    // Counted and named before the decision to fail, so that injected failures appear in both
    // records.
    state_->names.push_back(name);
    const FaultPlan& plan = state_->plan;
    // The counter moves only when the name matches and a limit is set. With failMemberTimes 2, the
    // third matching call compares 3 <= 2 and goes through.
    const bool memberFails = !plan.failMember.empty() && equalsIgnoreCase(name, plan.failMember) &&
                             (plan.failMemberTimes == 0 || ++state_->memberFailures <= plan.failMemberTimes);
    if (call == plan.failOnCall || memberFails) return InvokeResult::failure(plan.error);
    InvokeResult result = inner_->invoke(id, kind, std::move(args));
    if (result.ok()) {
      // invoke is noexcept, so an exception escaping from the wrapping would end the process; it
      // becomes an error result instead.
      try {
        result.value = wrapValue(state_, std::move(result.value));
      } catch (const std::exception& error) {
        return InvokeResult::failure({0x80004005, error.what()});
      }
    }
    return result;
  }

 private:
  std::shared_ptr<FaultInjector::State> state_;
  ObjectPtr inner_;
};

Variant wrapValue(const std::shared_ptr<FaultInjector::State>& state, Variant value) {
  if (value.isObject()) {
    ObjectPtr object = value.toObject();
    // Nothing stays Nothing; a wrapper around it would dereference null on its first use.
    if (!object) return value;
    return Variant(ObjectPtr(std::make_shared<FaultyObject>(state, std::move(object))));
  }
  // Recurses through nested arrays, so objects at any depth are wrapped.
  if (value.isArray())
    for (Variant& element : value.array().elements()) element = wrapValue(state, std::move(element));
  return value;
}

}  // namespace

FaultInjector::FaultInjector(FaultPlan plan) : state_(std::make_shared<State>()) {
  state_->plan = std::move(plan);
}

ObjectPtr FaultInjector::wrap(ObjectPtr target) { return wrapValue(state_, Variant(std::move(target))).toObject(); }

Variant FaultInjector::wrap(Variant value) { return wrapValue(state_, std::move(value)); }

int FaultInjector::calls() const { return state_->calls; }

std::vector<std::string> FaultInjector::callNames() const { return state_->names; }

}  // namespace automation
