// Writes the platform's description of the component from the member table it carries, so the type
// library and the COM class cannot drift from the members `zelmo describe` prints:
//   zelmo.idl             the library, the dual interface _Zelmo3 with its ids, parameter names,
//                         types and help strings, and the creatable class
//   zelmo3_methods.inc    the interface's vtable methods, each handing its call to the table by id
//
//   zelmo_interface_generator LIBZELMO.so OUT_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "automation/component_library.h"
#include "component/prog_id.h"

namespace {

using automation::InvokeKind;
using automation::MemberInfo;

// How a type of the table is spelled in IDL, turned into a Variant argument and stored as a result.
struct TypeForm {
  std::string idl;       // the parameter's IDL type
  std::string argument;  // C++ expression of the Variant made from parameter `@`
  std::string store;     // C++ statement storing Variant `value` into `*result`
};

TypeForm formOf(const std::string& type) {
  static const std::map<std::string, TypeForm> forms = {
      {"Double", {"double", "Variant(@)", "*result = value.toDouble();"}},
      {"Integer", {"short", "Variant(static_cast<int16_t>(@))", "*result = value.toInteger();"}},
      {"Long", {"long", "Variant(static_cast<int32_t>(@))", "*result = value.toLong();"}},
      {"Boolean", {"VARIANT_BOOL", "Variant(@ != VARIANT_FALSE)",
                   "*result = value.toBoolean() ? VARIANT_TRUE : VARIANT_FALSE;"}},
      {"String", {"BSTR", "Variant(automation::com::textOf(@))", "*result = automation::com::newBstr(value.toString());"}},
      {"Variant", {"VARIANT", "automation::com::fromCom(@)", "automation::com::toCom(value, result);"}},
  };
  if (auto it = forms.find(type); it != forms.end()) return it->second;
  // Every other type is an object type of the CAD ("Cad3dSolid") or Object.
  return {"IDispatch*", "Variant(automation::com::objectOf(@))",
          "*result = automation::com::dispatchOf(value.toObject());"};
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string replaced(std::string pattern, const std::string& name) {
  for (size_t at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at + name.size()))
    pattern.replace(at, 1, name);
  return pattern;
}

std::string methodName(const MemberInfo& member) {
  if (member.kind == InvokeKind::PropertyGet) return "get_" + member.name;
  if (member.kind == InvokeKind::PropertyPut) return "put_" + member.name;
  return member.name;
}

std::string kindText(InvokeKind kind) {
  if (kind == InvokeKind::PropertyGet) return "automation::InvokeKind::PropertyGet";
  if (kind == InvokeKind::PropertyPut) return "automation::InvokeKind::PropertyPut";
  return "automation::InvokeKind::Method";
}

bool hasResult(const MemberInfo& member) {
  return member.kind != InvokeKind::PropertyPut && !member.resultType.empty();
}

void writeIdl(const automation::TypeInfo& info, std::ostream& out) {
  auto bare = [](std::string_view guid) { return std::string(guid.substr(1, guid.size() - 2)); };
  out << "// Generated from the member table of Zelmo3 by zelmo_interface_generator: do not edit.\n"
      << "import \"oaidl.idl\";\nimport \"ocidl.idl\";\n\n"
      << "[uuid(" << bare(zelmo::kLibraryIdText) << "), version(1.0), lcid(0x409), helpstring(\"Zelmo material-removal simulator\")]\n"
      << "library Zelmo\n{\n  importlib(\"stdole2.tlb\");\n\n"
      << "  [object, uuid(" << bare(zelmo::kInterfaceIdText) << "), dual, oleautomation, nonextensible,\n"
      << "   helpstring(\"The simulator a machining program drives move by move\")]\n"
      << "  interface " << info.name << " : IDispatch\n  {\n";
  for (const MemberInfo& member : info.members) {
    if (member.id == automation::kEnumeratorId) continue;
    out << "    [id(" << member.id << ")";
    if (member.kind == InvokeKind::PropertyGet) out << ", propget";
    if (member.kind == InvokeKind::PropertyPut) out << ", propput";
    if (!member.help.empty()) out << ", helpstring(" << quoted(member.help) << ")";
    out << "]\n    HRESULT " << member.name << "(";
    std::string separator;
    for (const automation::ParamInfo& param : member.params) {
      out << separator << "[in] " << formOf(param.type).idl << " " << param.name;
      separator = ", ";
    }
    if (hasResult(member)) out << separator << "[out, retval] " << formOf(member.resultType).idl << "* result";
    out << ");\n";
  }
  out << "  };\n\n"
      << "  [uuid(" << bare(zelmo::kClassIdText) << "), helpstring(\"Zelmo material-removal simulator\")]\n"
      << "  coclass Zelmo3\n  {\n    [default] interface " << info.name << ";\n  };\n};\n";
}

void writeMethods(const automation::TypeInfo& info, std::ostream& out) {
  out << "// Generated from the member table of Zelmo3 by zelmo_interface_generator: do not edit.\n"
      << "// The vtable methods of " << info.name << ", inside the class body of Zelmo3Com.\n";
  for (const MemberInfo& member : info.members) {
    if (member.id == automation::kEnumeratorId) continue;
    out << "HRESULT STDMETHODCALLTYPE " << methodName(member) << "(";
    std::string separator, arguments;
    for (const automation::ParamInfo& param : member.params) {
      const TypeForm form = formOf(param.type);
      out << separator << form.idl << " " << param.name;
      arguments += separator + replaced(form.argument, param.name);
      separator = ", ";
    }
    if (hasResult(member)) out << separator << formOf(member.resultType).idl << "* result";
    out << ") override {\n  return invokeMember(" << member.id << ", " << kindText(member.kind)
        << ", [&] { return std::vector<Variant>{" << arguments << "}; }";
    if (hasResult(member))
      out << ",\n                      result, [&](const Variant& value) { " << formOf(member.resultType).store << " }";
    out << ");\n}\n";
  }
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  // Rewritten only when it changes, so the cross build does not rebuild for nothing.
  std::ifstream old(path, std::ios::binary);
  std::stringstream current;
  current << old.rdbuf();
  if (old && current.str() == text) return;
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zelmo_interface_generator LIBZELMO.so OUT_DIR\n";
    return 2;
  }
  try {
    automation::loadComponentLibrary(argv[1], zelmo::kProgId);
    const automation::TypeInfo info = automation::createComponent(zelmo::kProgId)->typeInfo();
    const std::filesystem::path dir(argv[2]);
    std::filesystem::create_directories(dir);
    std::ostringstream idl, methods;
    writeIdl(info, idl);
    writeMethods(info, methods);
    writeFile(dir / "zelmo.idl", idl.str());
    writeFile(dir / "zelmo3_methods.inc", methods.str());
  } catch (const std::exception& error) {
    std::cerr << "zelmo_interface_generator: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
