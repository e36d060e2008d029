#pragma once

// The exit codes of zelmo. A signal that stops a run exits 128 + its number (interrupt.h).

namespace cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;        // a call, directive or host step failed, or the component could not be loaded
inline constexpr int kExitUsage = 2;         // usage or syntax error, or an input that cannot be read whole
inline constexpr int kExitOutputFailed = 3;  // an output could not be written
inline constexpr int kExitGouged = 4;        // the part is gouged beyond the tolerance (--design)
// A run stopped by an interrupt or by its host (interrupt::Response::Stop, RunHooks): nothing written.
inline constexpr int kExitInterrupted = 130;

}  // namespace cli
