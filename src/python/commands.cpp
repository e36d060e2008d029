/*
 * Runs a gcode or run command inside the Python process and turns its outcome into a dict or a
 * Python exception. runCommand parses the arguments, waits its turn on a process-wide lock and
 * lets the command work without the GIL, which is taken back for the progress calls. The part is
 * copied into plain C++ data while the session still lives; the numpy arrays and bytes are made
 * from it only once the signal handlers are restored and the lock is released.
 */
#include "python/commands.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/gcode_command.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/run_command.h"
#include "cli/session.h"
#include "python/host.h"
#include "python/part_mesh.h"

namespace zelmo_python {

namespace {

py::handle usageErrorType;  // held for the life of the process

// The part as the run left it, read before the drawing goes.
struct Part {
  TriangleMesh mesh;
  std::string step;
  std::string error;  // why it could not be read; then the rest is empty
};

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A private temporary file for the STEP export, gone with the object.
class TemporaryStep {
 public:
  TemporaryStep() {
    std::string name = (std::filesystem::temp_directory_path() / "zelmo-part.XXXXXX.step").string();
    // The 5 is the length of ".step", the suffix mkstemps leaves alone while it replaces the six
    // X's before it. The call also creates the file, so the name is taken from here on.
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file for the part's STEP");
    ::close(fd);
    path_ = name;
  }
  // The error_code overload notes a failed removal in ignored_ instead of throwing out of a
  // destructor.
  ~TemporaryStep() { std::filesystem::remove(path_, ignored_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::error_code ignored_;
};

// A failure becomes text in the part's error rather than an exception, so a part that cannot be
// read does not change the run's exit code.
Part readPart(cli::RunSession& session) {
  Part part;
  try {
    const auto drawing = session.cad().activeDrawing();
    if (!drawing) throw std::runtime_error("no drawing is open");
    part.mesh = groupMesh(*drawing, "PART");
    const TemporaryStep file;
    session.cad().exportStepPart(file.path());
    part.step = readBytes(file.path());
  } catch (const std::exception& error) {
    // Drops a mesh already read when the STEP export fails, so the two are handed over together or
    // not at all.
    part = Part{};
    part.error = error.what();
  }
  return part;
}

// A numpy array over the vector, which the array owns from now on.
template <class T>
py::array ownedArray(std::vector<T>&& values, py::ssize_t columns) {
  auto* owned = new std::vector<T>(std::move(values));
  // The capsule deletes the heap vector when the last array that refers to it goes, so numpy can
  // read the same memory without a copy.
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // Nine values in 3 columns make 3 rows; for doubles the strides are then 24 bytes to the next
  // row and 8 to the next column.
  const auto rows = static_cast<py::ssize_t>(owned->size()) / columns;
  const std::vector<py::ssize_t> shape{rows, columns};
  const std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(sizeof(T)) * columns,
                                         static_cast<py::ssize_t>(sizeof(T))};
  return py::array_t<T>(shape, strides, owned->data(), free);
}

// Handing a stop signal on to the interpreter: its handler (KeyboardInterrupt for SIGINT) runs at
// once on the main thread, later on any other.
void handOn(int signal) {
  // The interpreter's handlers must be back by now, or the signal would reach the run's own. A
  // Python handler that returns without raising lets runCommand go on to its result.
  std::raise(signal);
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace

py::dict runCommand(const std::vector<std::string>& arguments, py::object onCall, bool part) {
  cli::Options options;
  try {
    options = cli::parseOptions(arguments);
  } catch (const cli::UsageError& error) {
    PyErr_SetString(usageErrorType.ptr(), error.what());
    throw py::error_already_set();
  }
  if (options.command != cli::Command::Gcode && options.command != cli::Command::Run) {
    PyErr_SetString(usageErrorType.ptr(), "only the run and gcode commands run here");
    throw py::error_already_set();
  }
  prepareHost();

  // The CAD, the registry's running objects and the signals are the process's: one run at a time.
  static std::mutex oneRun;
  std::unique_lock<std::mutex> running(oneRun, std::defer_lock);
  {
    // Waiting with the GIL held would deadlock, since the run that holds the lock needs the GIL
    // for its progress calls and to finish.
    py::gil_scoped_release unlocked;
    running.lock();
  }

  std::vector<std::string> messages;
  std::unique_ptr<py::error_already_set> callbackError;
  std::optional<Part> readBack;
  cli::RunHooks hooks;
  hooks.componentLibrary = componentLibraryFile();
  if (!onCall.is_none()) {
    hooks.onCall = [&](const cli::CallRecord& call, int done, int expected) {
      py::gil_scoped_acquire locked;
      try {
        // A done of 1 reaches Python as index 0. The false returned below after an exception asks
        // the command to stop; the exception itself waits in callbackError until the run has wound
        // down.
        onCall(done - 1, expected, call.op, call.ms);
        return true;
      } catch (py::error_already_set& error) {
        callbackError = std::make_unique<py::error_already_set>(std::move(error));
        return false;
      } catch (const std::exception& error) {  // pybind11's own, such as a failed cast
        PyErr_SetString(PyExc_RuntimeError, error.what());
        callbackError = std::make_unique<py::error_already_set>();
        return false;
      }
    };
  }
  if (part) {
    // This hook runs without the GIL, so readPart must not touch Python objects.
    hooks.afterRun = [&](cli::RunSession& session, int code) {
      // Every run that wrote its outputs, whatever its verdict; not one stopped part-way.
      if (code != cli::kExitUsage && code != cli::kExitInterrupted) readBack = readPart(session);
    };
  }

  // This value stands when the command throws, as the catch below only adds a message.
  int code = cli::kExitFailed;
  int stopSignal = 0;
  {
    // Declared first in the block and so destroyed last: the handlers come back after the stop
    // response and the say handler are reset.
    const SavedSignals interpreters;
    cli::setSayHandler([&](const std::string& text) {
      std::istringstream lines(text);
      // Text of several lines becomes one message for each line.
      for (std::string line; std::getline(lines, line);) messages.push_back(line);
    });
    cli::interrupt::setResponse(cli::interrupt::Response::Stop);
    cli::interrupt::clearStopRequest();
    {
      py::gil_scoped_release unlocked;
      try {
        code = options.command == cli::Command::Gcode ? cli::gcodeCommand(options, hooks)
                                                      : cli::runCommand(options, hooks);
      } catch (const std::exception& error) {
        messages.push_back(std::string("zelmo: unexpected failure: ") + error.what());
      }
    }
    // Read before the clear, which would lose it.
    stopSignal = cli::interrupt::stopRequested();
    cli::interrupt::clearStopRequest();
    cli::interrupt::setResponse(cli::interrupt::Response::Exit);
    cli::setSayHandler({});
  }
  // Released before handOn, because a Python signal handler may itself start a run and needs the
  // lock free.
  running.unlock();
  if (callbackError) {
    callbackError->restore();
    throw py::error_already_set();
  }
  if (stopSignal != 0) handOn(stopSignal);

  py::dict result;
  result["exit"] = code;
  result["messages"] = messages;
  result["mesh"] = py::none();
  result["step"] = py::none();
  result["part_error"] = py::none();
  if (readBack) {
    if (!readBack->error.empty()) {
      result["part_error"] = readBack->error;
    } else {
      result["mesh"] = py::make_tuple(ownedArray(std::move(readBack->mesh.vertices), 3),
                                      ownedArray(std::move(readBack->mesh.triangles), 3));
      result["step"] = py::bytes(readBack->step);
    }
  }
  return result;
}

void addCommandTypes(py::module_& module) {
  usageErrorType = py::handle(PyErr_NewExceptionWithDoc(
      "zelmo.UsageError", "Arguments the zelmo command refuses; str() is its message.", PyExc_ValueError, nullptr));
  module.attr("UsageError") = usageErrorType;
  module.def(
      "command_help",
      [](const std::string& command) {
        if (command == "gcode") return cli::commandHelp(cli::Command::Gcode);
        if (command == "run") return cli::commandHelp(cli::Command::Run);
        return cli::usageText();
      },
      py::arg("command") = "", "The help `zelmo COMMAND --help` prints (all of `zelmo --help` for \"\").");
}

}  // namespace zelmo_python
