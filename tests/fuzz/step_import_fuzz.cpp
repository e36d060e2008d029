// STEP import of mutated files: the bytes are written to a file and read as `@stock step` reads
// it. The reading either fails with a clear KernelError or gives solids that all pass
// BRepCheck_Analyzer; a crash or a hang of Open CASCADE's reader stays in the reader's process.

#include <unistd.h>

#include <BRepCheck_Analyzer.hxx>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drawing_checks.h"
#include "embedded_cad/kernel/exchange.h"
#include "embedded_cad/kernel/kernel_error.h"

namespace {

// The file each input is written to, named once (a plain buffer: it outlives every static).
char scratch[256];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::keepSignalsForTheFuzzer();
  std::snprintf(scratch, sizeof scratch, "%s/zelmo-step-fuzz-%d.step",
                std::filesystem::temp_directory_path().c_str(), static_cast<int>(::getpid()));
  std::atexit([] { ::unlink(scratch); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  {
    std::ofstream out(std::filesystem::path(scratch), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  try {
    for (const TopoDS_Solid& solid :
         embedded_cad::kernel::readStepSolids(std::filesystem::path(scratch)))
      if (!BRepCheck_Analyzer(solid).IsValid())
        fuzzing::broken("an imported solid fails BRepCheck_Analyzer");
  } catch (const embedded_cad::kernel::KernelError& error) {
    if (std::string(error.what()).rfind("Cannot read STEP file", 0) != 0)
      fuzzing::broken(std::string("an import failed without saying so: ") + error.what());
  }
  return 0;
}
