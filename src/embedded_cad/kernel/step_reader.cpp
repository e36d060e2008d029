// zelmo-step-reader FILE PARENT_PID: reads every solid of a STEP file for readStepSolids
// (exchange.cpp), which starts it as a fresh process: Open CASCADE's reader can crash or loop on a
// malformed file, and a fresh process, unlike a fork of a threaded one, holds no lock another
// thread had. Checks each solid (valid for BRepCheck_Analyzer, a volume above 0) and writes to
// standard output 'S' and the solids as one compound in Open CASCADE's binary shape format, or 'E'
// and the reason there are none. It ends with its parent (PARENT_PID), if that goes first.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <BinTools.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>

namespace {

// Why the file gives no solids, or "" with the answer in `data`.
std::string readSolids(const char* path, std::ostringstream& data) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path) != IFSelect_RetDone) return "not a readable STEP file";
  if (reader.TransferRoots() == 0) return "no shape could be translated";
  BRep_Builder builder;
  TopoDS_Compound solids;
  builder.MakeCompound(solids);
  int count = 0;
  for (TopExp_Explorer it(reader.OneShape(), TopAbs_SOLID); it.More(); it.Next()) {
    const std::string solid = "solid " + std::to_string(++count);
    if (!BRepCheck_Analyzer(it.Current()).IsValid()) return solid + " is not a valid solid";
    // A shell turned inside out passes the checker, yet would take its volume off the part's.
    GProp_GProps props;
    BRepGProp::VolumeProperties(it.Current(), props);
    if (!(props.Mass() > 0)) {
      std::ostringstream volume;
      volume << props.Mass();
      return solid + " has a volume of " + volume.str() +
             " (a solid turned inside out is no stock)";
    }
    builder.Add(solids, it.Current());
  }
  if (count == 0) return "it holds no solid";
  data << 'S';
  BinTools::Write(solids, data, /*withTriangles=*/false, /*withNormals=*/false,
                  BinTools_FormatVersion_CURRENT);
  return "";
}

}  // namespace

// Under the address sanitizer a fault in the reader ends it by a signal, as it does in a plain build,
// so the parent reports a crash either way (the sanitizer's own exit is a plain failure).
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "abort_on_error=1"; }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (std::to_string(::getppid()) != argv[2]) return 2;  // the parent went before the line above
  // Standard output is the answer: Open CASCADE's messages (statistics, parse errors) stay off it.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  std::string message;
  std::ostringstream data;
  try {
    message = readSolids(argv[1], data);
  } catch (const Standard_Failure& failure) {
    message = std::string("the reader failed: ") + failure.GetMessageString();
  } catch (const std::exception& error) {
    message = std::string("the reader failed: ") + error.what();
  }
  const std::string text = message.empty() ? data.str() : "E" + message;
  for (size_t at = 0; at < text.size();) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
    if (written <= 0) ::_exit(3);
    at += static_cast<size_t>(written);
  }
  // Open CASCADE's once-per-process state is left to the system: nothing to run at exit.
  ::_exit(0);
}
