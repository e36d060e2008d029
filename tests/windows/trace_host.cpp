// The Linux side of the trace comparison: runs a call script against libzelmo.so and the embedded CAD
// in one process, every statement kept going as `zelmo run --keep-going` does, with the CAD's
// application wrapped by a CallTrace, and writes the record of the calls the component makes into
// the CAD. The CAD server records the same under Wine (its TraceTo member).
//
//   zelmo_trace_host LIBZELMO.so SCRIPT TRACE

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "automation/component_library.h"
#include "automation/error.h"
#include "automation/registry.h"
#include "call_trace.h"
#include "cli/script.h"
#include "component/prog_id.h"
#include "embedded_cad/host.h"

namespace host = embedded_cad::host;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zelmo_trace_host LIBZELMO.so SCRIPT TRACE\n";
    return 2;
  }
  try {
    host::initialiseKernel();
    const auto application = host::makeApplication();
    host::addDocument(*application);
    // The traced application is the newest running one: StartAcad attaches to it.
    call_trace::CallTrace trace;
    const automation::ObjectPtr traced = trace.wrap(host::applicationObject(application));
    automation::registry::registerActiveObject(host::kProgId, traced);
    automation::loadComponentLibrary(argv[1], zelmo::kProgId);
    const automation::Variant component(automation::createComponent(zelmo::kProgId));

    std::ifstream file(argv[2], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const cli::Script script = cli::parseScript(text.str(), argv[2]);
    std::map<std::string, automation::Variant> kept;
    auto lookup = [&](const std::string& name) { return kept[cli::nameKey(name)]; };

    trace.recordTo(argv[3]);
    for (const cli::Statement& statement : script.statements) {
      embedded_cad::Document& drawing = *host::activeDocument(*application);
      const std::vector<double>& n = statement.numbers;
      try {
        switch (statement.kind) {
          case cli::StatementKind::Call: {
            std::vector<automation::Variant> args;
            for (const cli::Value& value : statement.args) args.push_back(cli::evaluate(value, lookup));
            if (!statement.let.empty()) kept[cli::nameKey(statement.let)] = automation::Variant();
            automation::Variant result = automation::invoke(
                component, statement.op, automation::InvokeKind::Method | automation::InvokeKind::PropertyGet,
                std::move(args));
            if (!statement.let.empty()) kept[cli::nameKey(statement.let)] = std::move(result);
            break;
          }
          case cli::StatementKind::Put:
            automation::put(component, statement.op, cli::evaluate(statement.args.at(0), lookup));
            break;
          case cli::StatementKind::StockBox: host::addStockBox(drawing, {n[0], n[1], n[2], n[3], n[4], n[5]}); break;
          case cli::StatementKind::StockCylinder: host::addStockCylinder(drawing, n[0], n[1], n[2]); break;
          case cli::StatementKind::Group:
            if (statement.from.empty())
              host::makeGroup(drawing, statement.text);
            else
              host::appendGroup(drawing, statement.text, statement.from);
            break;
          default:
            std::cerr << argv[2] << ":" << statement.at.line << ": no trace for this directive\n";
            return 2;
        }
      } catch (const automation::Error&) {
        // Kept going: the failure is in the trace where the CAD reported it.
      }
    }
    trace.recordTo("");
  } catch (const std::exception& error) {
    std::cerr << "zelmo_trace_host: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
