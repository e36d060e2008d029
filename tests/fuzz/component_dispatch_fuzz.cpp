// Random calls into every member of the component, after StartAcad and a stock block, with
// arguments of any kind, count, length and bound, NaN, infinities, huge and tiny numbers and
// erased objects; then the invariants of drawing_checks.h.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "automation/object.h"
#include "drawing_checks.h"
#include "cli/component_loader.h"
#include "random_calls.h"

namespace {

constexpr int kMaxCalls = 12;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::keepSignalsForTheFuzzer();
  cli::loadComponentLibrary(cli::componentLibraryPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  cli::CadSession cad(cli::CadSituation::Running);
  std::vector<cli::CallRecord> records;
  {
    const automation::ObjectPtr component = cli::createComponent();
    component->invoke(*component->idOf("StartAcad"), automation::InvokeKind::Method, {});
    if (data.ConsumeBool()) cad.stockBox({0, 0, -20, 100, 60, 0});
    fuzzing::RandomCalls calls(data);
    calls.addObject(component);
    records = fuzzing::runCheckedCalls(calls, data, cad, kMaxCalls,
                                       fuzzing::FailureRule::RefusalsChangeNothing);
  }
  fuzzing::checkReport(records, cad);
  return 0;
}
