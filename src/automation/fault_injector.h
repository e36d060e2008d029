#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/object.h"

namespace automation {

// Which calls fail. Calls are counted from 1 across every object the injector wraps.
struct FaultPlan {
  int failOnCall = 0;      // the n-th call fails; 0 for none
  std::string failMember{};  // every call of a member of this name fails (case-insensitive); "" for none
  int failMemberTimes = 0;   // ... only its first this many calls (0: every one)
  ErrorInfo error{0x80200000, "Injected failure"};
};

// Wraps automation objects so that chosen calls fail with a chosen error, to test how callers
// handle failures without a special server. Objects the wrapped ones return (also inside arrays)
// come back wrapped by the same injector; objects passed back to the server are recognised through
// Object::identity(). A failing call does not reach the wrapped object.
class FaultInjector {
 public:
  explicit FaultInjector(FaultPlan plan);

  ObjectPtr wrap(ObjectPtr target);
  Variant wrap(Variant value);

  // Calls that passed through so far, failed ones included.
  int calls() const;
  // The member names of those calls, in order.
  std::vector<std::string> callNames() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace automation
