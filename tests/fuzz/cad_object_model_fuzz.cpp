// Random sequences of geometry calls on the object model of the embedded CAD, from the application
// object down to what its calls return (drawings, model space, curves, regions, solids, groups);
// then the invariants of drawing_checks.h.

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
    fuzzing::RandomCall call;
    for (int i = 0; i < kMaxCalls && data.remaining_bytes() > 0; ++i) {
      const std::string before = fuzzing::snapshot(cad);
      if (!calls.next(call)) break;
      fuzzing::checkRefusalChangedNothing(call, before, cad);
      fuzzing::checkSolids(cad, call.text());
      records.push_back(fuzzing::recordOf(call, i + 1));
    }
  }
  fuzzing::checkReport(records, cad);
  return 0;
}
