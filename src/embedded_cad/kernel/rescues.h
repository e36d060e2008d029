#pragma once

// How the workpiece's Booleans came through when the plain one failed, counted per process. A
// Boolean that fails, gives an invalid solid or a volume outside the plain bounds is tried other
// exact ways in turn (solid.cpp lists them); the counts say which way gave the result, and which
// calls were given up. A perturbed call moved the tool by a hair: it is kept, with the bound of the
// volume it may have changed, until the caller takes it to warn about it.

#include <string>
#include <vector>

namespace embedded_cad::kernel {

// The fuzzy and exact-tori counts are of single Open CASCADE Booleans (one per tile a call cuts);
// the others of whole calls.
struct BooleanRescues {
  long fuzzy = 0;      // a fuzzy value where the plain run failed or was wrong
  long fused = 0;      // the touched tiles fused and cut as one
  long split = 0;      // the touched tiles split smaller and cut again
  long rebuilt = 0;    // an operand rebuilt in its other exact form (revolved arcs as tori)
  long perturbed = 0;  // the tool moved by a hair
  long failed = 0;     // every way failed: the call raised
  long budgetsSpent = 0;  // steps stopped past their time budget (one more way failed)
};

struct Perturbation {
  std::string operation;  // "subtraction", "union", "intersection" or "interference"
  double volumeBound = 0.0;  // at most this volume (mm³) differs from the unmoved tool's result
};

// The counts since the process started.
BooleanRescues booleanRescues();

// The perturbed calls since the last call to this, oldest first.
std::vector<Perturbation> takePerturbations();

// Waits up to `seconds` for the face merges left running past their budget (on threads of their
// own) to end; whether none runs then. A process should not end while one runs: it would end under
// Open CASCADE's feet, which can hang the exit.
bool backgroundMergesFinished(double seconds);

}  // namespace embedded_cad::kernel
