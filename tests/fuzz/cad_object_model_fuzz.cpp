// Random sequences of geometry calls on the object model of the embedded CAD, from the application
// object down to what its calls return (drawings, model space, curves, regions, solids, groups);
// then the invariants of drawing_checks.h, with the stricter one of the CAD: a call that fails,
// for whatever reason, changes nothing.

#include <cstddef>
#include <cstdint>

#include "drawing_checks.h"
#include "embedded_cad/host.h"
#include "random_calls.h"

namespace {

constexpr int kMaxCalls = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::keepSignalsForTheFuzzer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  cli::CadSession cad(cli::CadSituation::Running);
  std::vector<cli::CallRecord> records;
  {
    fuzzing::RandomCalls calls(data);
    const auto application = embedded_cad::host::runningApplication();
    calls.addObject(embedded_cad::host::applicationObject(application));
    calls.addObject(
        embedded_cad::host::documentObject(embedded_cad::host::activeDocument(*application)));
    records = fuzzing::runCheckedCalls(calls, data, cad, kMaxCalls,
                                       fuzzing::FailureRule::FailuresChangeNothing);
  }
  fuzzing::checkReport(records, cad);
  return 0;
}
