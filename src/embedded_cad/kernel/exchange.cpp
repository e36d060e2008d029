#include "embedded_cad/kernel/exchange.h"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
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
#include <StlAPI_Writer.hxx>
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
#include <cmath>
#include <fstream>
#include <string>
#include <system_error>

#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/support.h"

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

TopoDS_Compound compoundOf(const std::vector<TopoDS_Shape>& shapes) {
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const TopoDS_Shape& shape : shapes) builder.Add(compound, shape);
  return compound;
}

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
      const TDF_Label label = shapeTool->AddShape(entry.shape, /*makeAssembly=*/false);
      // The STEP writer stores colours as sRGB, which is what our 8-bit channels are.
      const Quantity_Color color(entry.color.r / 255.0, entry.color.g / 255.0,
                                 entry.color.b / 255.0, Quantity_TOC_sRGB);
      colorTool->SetColor(label, color, XCAFDoc_ColorSurf);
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
}

std::vector<TopoDS_Solid> readStepSolids(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    const bool exists = std::filesystem::exists(path, error);
    throw KernelError("Cannot read STEP file " + quoted(path) +
                      (exists ? ": not a file" : ": no such file"));
  }
  const QuietTranslator quiet;
  return detail::protect("STEP import", [&] {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.string().c_str()) != IFSelect_RetDone) {
      throw KernelError("Cannot read STEP file " + quoted(path) + ": not a readable STEP file");
    }
    if (reader.TransferRoots() == 0) {
      throw KernelError("Cannot read STEP file " + quoted(path) + ": no shape could be translated");
    }
    std::vector<TopoDS_Solid> solids;
    for (TopExp_Explorer it(reader.OneShape(), TopAbs_SOLID); it.More(); it.Next()) {
      solids.push_back(TopoDS::Solid(it.Current()));
    }
    if (solids.empty()) {
      throw KernelError("Cannot read STEP file " + quoted(path) + ": it holds no solid");
    }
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
