/*
 * Keeps one process-wide tally of Boolean rescues: the note functions add to it from any thread,
 * booleanRescues() copies the counters, and takePerturbations() empties the list.
 */
#include <atomic>
#include <mutex>
#include <utility>

#include "embedded_cad/kernel/budgets.h"

namespace embedded_cad::kernel {
namespace {

struct Tallies {
  std::atomic<long> ways[6] = {};
  std::atomic<long> budgetsSpent = 0;
  std::mutex mutex;
  std::vector<Perturbation> perturbations;
};

Tallies& tallies() {
  static Tallies all;
  return all;
}

}  // namespace

BooleanRescues booleanRescues() {
  const Tallies& all = tallies();
  // Loaded one by one without the mutex, so counts noted meanwhile may show only in part.
  BooleanRescues counts;
  counts.fuzzy = all.ways[0];
  counts.fused = all.ways[1];
  counts.split = all.ways[2];
  counts.rebuilt = all.ways[3];
  counts.perturbed = all.ways[4];
  counts.failed = all.ways[5];
  counts.budgetsSpent = all.budgetsSpent;
  return counts;
}

std::vector<Perturbation> takePerturbations() {
  Tallies& all = tallies();
  std::lock_guard<std::mutex> lock(all.mutex);
  // Swapped under the lock, so each entry is handed out once.
  return std::exchange(all.perturbations, {});
}

namespace detail {

// The value of `way` is the index, so it must stay within 0..5 in booleanRescues()' order: 3
// counts as rebuilt.
void noteRescue(Way way) { ++tallies().ways[static_cast<int>(way)]; }

void noteBudgetSpent() { ++tallies().budgetsSpent; }

void notePerturbation(Perturbation perturbation) {
  Tallies& all = tallies();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.perturbations.push_back(std::move(perturbation));
}

}  // namespace detail
}  // namespace embedded_cad::kernel
