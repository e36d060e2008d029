#pragma once

// Time budgets for the steps of Open CASCADE that can run away, and the tallies of rescues.h.
// Private to the kernel.

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <chrono>

#include "embedded_cad/kernel/rescues.h"

namespace embedded_cad::kernel::detail {

// The tallies behind rescues.h.
enum class Way { kFuzzy, kFused, kSplit, kRebuilt, kPerturbed, kFailed };
void noteRescue(Way way);
void noteBudgetSpent();
void notePerturbation(Perturbation perturbation);

// Far above a normal step (a tile's Boolean and its merge take milliseconds), also on a machine
// loaded with other work, where a budget of seconds ran out now and then and left merges undone:
// what they stop is a runaway merge that had run for over ten minutes.
inline constexpr double kBooleanBudget = 120.0;
inline constexpr double kUnifyBudget = 60.0;

// A progress indicator whose user break fires past a deadline: Open CASCADE's algorithms that take
// a progress range stop at their next check and report an error.
class Deadline : public Message_ProgressIndicator {
 public:
  explicit Deadline(double seconds)
      : end_(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))) {}
  Standard_Boolean UserBreak() override { return std::chrono::steady_clock::now() > end_; }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}

 private:
  std::chrono::steady_clock::time_point end_;
};

// Runs `build` (a function taking a Message_ProgressRange) within `seconds`; tells whether the
// budget ran out (then counted).
template <class Build>
bool overBudget(double seconds, Build&& build) {
  Handle(Deadline) deadline = new Deadline(seconds);
  build(deadline->Start());
  const bool spent = deadline->UserBreak();
  if (spent) noteBudgetSpent();
  return spent;
}

}  // namespace embedded_cad::kernel::detail
