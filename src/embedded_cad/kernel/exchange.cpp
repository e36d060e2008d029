#include "embedded_cad/kernel/exchange.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <BinTools.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StlAPI_Writer.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/support.h"

extern char** environ;

namespace embedded_cad::kernel {

namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Closes an XCAF document on every way out, so a failed export leaves no document in the session.
class ScopedXcafDocument {
 public:
  ScopedXcafDocument() : application_(XCAFApp_Application::GetApplication()) {
    application_->NewDocument("MDTV-XCAF", document_);
  }
  ~ScopedXcafDocument() {
    if (!document_.IsNull() && document_->IsOpened()) application_->Close(document_);
  }
  ScopedXcafDocument(const ScopedXcafDocument&) = delete;
  ScopedXcafDocument& operator=(const ScopedXcafDocument&) = delete;
  const Handle(TDocStd_Document) & get() const { return document_; }

 private:
  Handle(XCAFApp_Application) application_;
  Handle(TDocStd_Document) document_;
};

// Binary STL of no triangle: StlAPI_Writer refuses to write one, but it is the honest file for an
// empty model, and readers take it.
void writeEmptyStl(const std::filesystem::path& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::array<char, 84> header{};  // 80 bytes of header, then a little-endian count of 0
  file.write(header.data(), header.size());
  file.close();
  if (!file) throw KernelError("Cannot write STL file " + quoted(path));
}

// OCCT's translators report statistics ("Statistics on Transfer (Write)", "Write Done") and parse
// errors through the default messenger, whose printer writes to standard output, where the zelmo
// command may be writing its report. Every problem reaches the caller as a KernelError instead, so
// the printers are taken off while a translator runs and put back afterwards. (Process-wide, like
// the messenger itself.)
class QuietTranslator {
 public:
  QuietTranslator() : saved_(Message::DefaultMessenger()->Printers()) {
    Message::DefaultMessenger()->ChangePrinters().Clear();
  }
  ~QuietTranslator() { Message::DefaultMessenger()->ChangePrinters() = saved_; }
  QuietTranslator(const QuietTranslator&) = delete;
  QuietTranslator& operator=(const QuietTranslator&) = delete;

 private:
  Message_SequenceOfPrinters saved_;
};

}  // namespace

void writeStep(const std::filesystem::path& path, const std::vector<ColoredShape>& shapes) {
  for (const ColoredShape& entry : shapes) {
    if (entry.shape.IsNull()) throw KernelError("Invalid input: a null shape cannot be exported");
  }
  const QuietTranslator quiet;
  detail::protect("STEP export", [&] {
    STEPCAFControl_Controller::Init();
    // Process-wide settings of the STEP translator; set on every export so nobody else's value
    // leaks in.
    Interface_Static::SetCVal("write.step.schema", "AP214IS");
    Interface_Static::SetCVal("write.step.unit", "MM");

    if (shapes.empty()) {
      // An XCAF document with nothing in it transfers to nothing, and the writer refuses an empty
      // model; an empty compound gives a valid file of one product with no geometry.
      STEPControl_Writer writer;
      if (writer.Transfer(compoundOf({}), STEPControl_AsIs) != IFSelect_RetDone ||
          writer.Write(path.string().c_str()) != IFSelect_RetDone) {
        throw KernelError("Cannot write STEP file " + quoted(path));
      }
      return;
    }
    ScopedXcafDocument document;
    const Handle(XCAFDoc_ShapeTool) shapeTool =
        XCAFDoc_DocumentTool::ShapeTool(document.get()->Main());
    const Handle(XCAFDoc_ColorTool) colorTool =
        XCAFDoc_DocumentTool::ColorTool(document.get()->Main());
    for (const ColoredShape& entry : shapes) {
      // A placed shape would be written as a placed instance of its unplaced prototype, and the
      // writer keeps neither colour nor name on those: the placement goes into the geometry.
      TopoDS_Shape shape = entry.shape;
      if (!shape.Location().IsIdentity())
        shape = BRepBuilderAPI_Transform(shape.Located(TopLoc_Location()), shape.Location().Transformation(),
                                         /*copy=*/true)
                    .Shape();
      const TDF_Label label = shapeTool->AddShape(shape, /*makeAssembly=*/false);
      // The STEP writer stores colours as sRGB, which is what our 8-bit channels are.
      const Quantity_Color color(entry.color.r / 255.0, entry.color.g / 255.0,
                                 entry.color.b / 255.0, Quantity_TOC_sRGB);
      // A moved solid is added as a placed reference to its unplaced shape, and the writer takes the
      // product's colour and name from the shape referred to: both labels get them.
      std::vector<TDF_Label> labels{label};
      TDF_Label referred;
      if (XCAFDoc_ShapeTool::GetReferredShape(label, referred)) labels.push_back(referred);
      for (const TDF_Label& each : labels) {
        colorTool->SetColor(each, color, XCAFDoc_ColorSurf);
        if (!entry.name.empty()) TDataStd_Name::Set(each, TCollection_ExtendedString(entry.name.c_str(), true));
      }
    }

    STEPCAFControl_Writer writer;
    writer.SetColorMode(true);
    writer.SetNameMode(true);
    if (!writer.Transfer(document.get(), STEPControl_AsIs)) {
      throw KernelError("Cannot translate the model to STEP");
    }
    if (writer.Write(path.string().c_str()) != IFSelect_RetDone) {
      throw KernelError("Cannot write STEP file " + quoted(path));
    }
  });
  if (!shapes.empty()) verifyStepFile(path, shapes);
}

void verifyStepFile(const std::filesystem::path& path, const std::vector<ColoredShape>& shapes) {
  int expected = 0;
  for (const ColoredShape& entry : shapes)
    for (TopExp_Explorer it(entry.shape, TopAbs_SOLID); it.More(); it.Next()) ++expected;
  std::vector<TopoDS_Solid> solids;
  try {
    solids = readStepSolids(path);
  } catch (const KernelError& error) {
    // "Cannot read STEP file 'F': why": the why is what the user can act on.
    const std::string text = error.what();
    const size_t why = text.find("': ");
    throw KernelError("the STEP file would not read back valid: " +
                      (why == std::string::npos ? text : text.substr(why + 3)));
  }
  if (static_cast<int>(solids.size()) != expected) {
    throw KernelError("the STEP file would not read back valid: it gives " + std::to_string(solids.size()) +
                      " solids for " + std::to_string(expected));
  }
}

namespace {

// Reading a STEP file runs in a helper process, zelmo-step-reader (step_reader.cpp), started fresh
// with posix_spawn: Open CASCADE's reader can crash or loop on a malformed file, a fault caught as
// an exception inside it leaves half-built shapes behind, and a fork of this threaded process
// (thread-pool workers) could inherit a lock held by another thread and never get past its first
// allocation. The helper reads and checks the solids and sends them back in Open CASCADE's binary
// shape format (exact: the parent gets the very geometry and tolerances the helper checked); the
// drawing never sees anything of a reading that went wrong.

constexpr const char* kReaderName = "zelmo-step-reader";

// Seconds a reading may take: a generous base, and more for a big file.
int readSecondsFor(std::uintmax_t bytes) {
  return (10 + static_cast<int>(bytes / (1 << 20))) * ZELMO_TIME_LIMIT_SCALE;
}

// The helper: beside the running program (bin/zelmo), in bin/ beside the library holding this code
// (lib/libzelmo.so, for another host), or where this build made it (a test binary).
std::filesystem::path readerExecutable() {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back(self.parent_path());
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&readStepSolids), &info) != 0 && info.dli_fname) {
    const std::filesystem::path library =
        std::filesystem::absolute(info.dli_fname, ec).parent_path();
    folders.push_back(library);
    folders.push_back(library.parent_path() / "bin");
  }
  for (const std::filesystem::path& folder : folders)
    if (::access((folder / kReaderName).c_str(), X_OK) == 0) return folder / kReaderName;
  return ZELMO_STEP_READER;
}

// Starts the helper on `path` with its standard output on `out`; the process id, or -1 with errno.
pid_t startReader(const std::filesystem::path& path, int out) {
  const std::string executable = readerExecutable().string();
  const std::string parent = std::to_string(::getpid());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // Every signal at its default action and none blocked: the host's handlers are not the helper's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  const char* argv[] = {executable.c_str(), path.c_str(), parent.c_str(), nullptr};
  pid_t child = -1;
  const int error = ::posix_spawn(&child, executable.c_str(), &actions, &attributes,
                                  const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return child;
}

// The helper's answer, or the reason there is none. Waits at most `seconds`.
std::string runReader(const std::filesystem::path& path, int seconds, std::string& failure) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    failure = std::string("cannot start the reader: ") + std::strerror(errno);
    return {};
  }
  const pid_t child = startReader(path, pipeEnds[1]);
  ::close(pipeEnds[1]);
  if (child < 0) {
    failure = std::string("cannot start the reader ") + kReaderName + ": " + std::strerror(errno);
    ::close(pipeEnds[0]);
    return {};
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timedOut = false;
  char buffer[64 * 1024];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd watch{pipeEnds[0], POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    failure = "reading it took longer than " + std::to_string(seconds) + " s";
  } else if (WIFSIGNALED(status)) {
    failure = std::string("the reader crashed (") + strsignal(WTERMSIG(status)) + ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
    failure = "the reader failed";
  }
  return answer;
}

}  // namespace

std::vector<TopoDS_Solid> readStepSolids(const std::filesystem::path& path) {
  std::error_code error;
  if (path.native().find('\0') != std::string::npos)
    throw KernelError("Cannot read STEP file: a file name cannot hold a NUL character");
  if (!std::filesystem::is_regular_file(path, error)) {
    const bool exists = std::filesystem::exists(path, error);
    throw KernelError("Cannot read STEP file " + quoted(path) +
                      (exists ? ": not a file" : ": no such file"));
  }
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  std::string failure;
  const std::string answer = runReader(path, readSecondsFor(error ? 0 : bytes), failure);
  const auto refuse = [&](const std::string& why) {
    return KernelError("Cannot read STEP file " + quoted(path) + ": " + why);
  };
  if (!failure.empty()) throw refuse(failure);
  if (answer[0] == 'E') throw refuse(answer.substr(1));
  return detail::protect("STEP import", [&] {
    std::istringstream data(answer.substr(1));
    TopoDS_Shape compound;
    BinTools::Read(compound, data);
    std::vector<TopoDS_Solid> solids;
    for (TopExp_Explorer it(compound, TopAbs_SOLID); it.More(); it.Next()) solids.push_back(TopoDS::Solid(it.Current()));
    if (solids.empty()) throw refuse("the reader's answer holds no solid");
    return solids;
  });
}

void writeStl(const std::filesystem::path& path, const std::vector<TopoDS_Shape>& shapes) {
  for (const TopoDS_Shape& shape : shapes) {
    if (shape.IsNull()) throw KernelError("Invalid input: a null shape cannot be exported");
  }
  const QuietTranslator quiet;
  detail::protect("STL export", [&] {
    const TopoDS_Compound compound = compoundOf(shapes);
    Bnd_Box box;
    BRepBndLib::Add(compound, box);
    if (box.IsVoid()) {
      writeEmptyStl(path);
      return;
    }
    const double diagonal = std::sqrt(box.SquareExtent());
    const BRepMesh_IncrementalMesh mesher(compound, std::max(diagonal * 1e-3, 1e-6),
                                          /*isRelative=*/false, /*angular=*/0.35,
                                          /*isInParallel=*/true);
    if (!mesher.IsDone()) throw KernelError("Cannot mesh the model for STL");

    std::size_t triangles = 0;
    for (TopExp_Explorer it(compound, TopAbs_FACE); it.More(); it.Next()) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation) mesh =
          BRep_Tool::Triangulation(TopoDS::Face(it.Current()), location);
      // A face the mesher could not handle would leave a hole in the file.
      if (mesh.IsNull()) throw KernelError("Cannot mesh the model for STL: a face has no mesh");
      triangles += mesh->NbTriangles();
    }
    if (triangles == 0) {
      writeEmptyStl(path);
      return;
    }
    StlAPI_Writer writer;
    writer.ASCIIMode() = false;
    if (!writer.Write(compound, path.string().c_str())) {
      throw KernelError("Cannot write STL file " + quoted(path));
    }
  });
}

}  // namespace embedded_cad::kernel
