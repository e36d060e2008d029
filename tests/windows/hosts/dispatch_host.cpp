// A C++ host that knows nothing of _Zelmo3 but its ProgID: every call is GetIDsOfNames and Invoke,
// as a script engine makes them. It checks the type information the interface carries and that
// every kind of failure arrives in the EXCEPINFO with the codes and words of the member table.

#include <map>

#include "host_support.h"

namespace {

// One failing call and what it must report. The arguments come from a function, not a stored
// vector, because host::invoke clears the VARIANTs it is given: each call needs freshly built
// ones, and ownership passes straight to it.
struct ErrorCase {
  const char* what;
  const wchar_t* member;
  std::vector<VARIANT> (*arguments)();
  unsigned long code;
  const char* description;
};

// A point as a typed array of doubles (VT_ARRAY | VT_R8).
VARIANT typedPoint(double x, double y, double z) {
  // The returned VARIANT owns the array, so whoever receives it must clear it; here host::invoke
  // does so after the call.
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 3);
  const double values[] = {x, y, z};
  // SafeArrayPutElement copies each double out of `values`. The cast is needed only because its
  // parameter is a non-const pointer.
  for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(array, &i, const_cast<double*>(&values[i]));
  V_VT(&v) = VT_ARRAY | VT_R8;
  V_ARRAY(&v) = array;
  return v;
}

// A VT_I4 argument, since host::number gives only doubles. It can carry whole numbers that a
// 16-bit parameter cannot hold, such as 40000 against a limit of 32767.
VARIANT integer(long value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// Member `index`'s name and parameter names, from the type information.
std::vector<std::string> namesOf(ITypeInfo* info, const std::string& member) {
  // Walks the function descriptions until one has the wanted name, compared with its case. The
  // result holds the member name first and then its parameters in declared order, and stays empty
  // when no function matches.
  TYPEATTR* attributes = nullptr;
  info->GetTypeAttr(&attributes);
  std::vector<std::string> out;
  for (UINT i = 0; i < attributes->cFuncs && out.empty(); ++i) {
    FUNCDESC* function = nullptr;
    info->GetFuncDesc(i, &function);
    // GetNames writes at most 16 strings, the member name included, and puts the number written in
    // `count`.
    BSTR names[16];
    UINT count = 0;
    info->GetNames(function->memid, names, 16, &count);
    if (count > 0 && host::narrow(names[0]) == member)
      for (UINT n = 0; n < count; ++n) out.push_back(host::narrow(names[n]));
    // The caller owns these strings, so they are freed for each function looked at, matching or
    // not.
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(function);
  }
  info->ReleaseTypeAttr(attributes);
  return out;
}

}  // namespace

// The order matters: type information, distance, Name and the unknown-member checks run before a
// CAD exists. Then the CAD gets its stock, StartAcad attaches, and the tool and slot follow. The
// failure table comes last because its MakeRegion case needs the tool solid.
int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  host::Checks checks;

  CLSID clsid;
  IDispatch* z = nullptr;
  // A ProgID that cannot be looked up is reported as REGDB_E_CLASSNOTREG, so `created` holds a
  // failure code whichever of the two steps went wrong.
  const HRESULT created = SUCCEEDED(CLSIDFromProgID(L"Zelmo.Zelmo3", &clsid))
                              ? CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                                 reinterpret_cast<void**>(&z))
                              : REGDB_E_CLASSNOTREG;
  checks.expect(SUCCEEDED(created) && z, "Zelmo.Zelmo3 created by ProgID", host::hex(created));
  if (!z) return checks.finish();

  // The type library's view of the interface: member and parameter names as the table has them,
  // and the member's help string, printed for the test to compare with `zelmo describe`.
  ITypeInfo* info = nullptr;
  UINT count = 0;
  // The conditions run left to right, so type information is requested only after a count of 1. On
  // failure `info` stays null and the block below is skipped.
  checks.expect(z->GetTypeInfoCount(&count) == S_OK && count == 1 && z->GetTypeInfo(0, 0, &info) == S_OK,
                "type information through IDispatch");
  if (info) {
    const std::vector<std::string> names = namesOf(info, "MakeToolMill");
    checks.expect(names == std::vector<std::string>{"MakeToolMill", "centerpoint", "dia", "length", "CornerRad"},
                  "MakeToolMill and its parameter names");
    DISPID id = 0;
    // Spelled in capitals on purpose, so the lookup succeeds only if names are matched without
    // regard to case.
    LPOLESTR distance[] = {const_cast<LPOLESTR>(L"DISTANCE")};
    BSTR help = nullptr;
    checks.expect(info->GetIDsOfNames(distance, 1, &id) == S_OK && id == 16 &&
                      info->GetDocumentation(id, nullptr, &help, nullptr, nullptr) == S_OK,
                  "distance is member 16, found whatever the case");
    // If the lookup failed, `help` is still null: narrow then gives an empty text and
    // SysFreeString accepts null.
    std::printf("help distance: %s\n", host::narrow(help).c_str());
    SysFreeString(help);
    info->Release();
  }

  // From (0, 0) to (3, 4) the distance is sqrt(9 + 16) = 5, which a double holds exactly, so the
  // check can compare with ==.
  const host::Call distance = host::method(z, L"distance", {host::number(0), host::number(0), host::number(3),
                                                             host::text(L"4")});
  checks.expect(distance.status == S_OK && host::numberOf(distance.result) == 5.0,
                "distance converts the text \"4\"");
  // The outcome of the put is not looked at here; the get that follows shows whether the value was
  // stored.
  host::invoke(z, L"Name", DISPATCH_PROPERTYPUT, {host::text(L"job 7")});
  const host::Call name = host::invoke(z, L"Name", DISPATCH_PROPERTYGET);
  checks.expect(name.status == S_OK && V_VT(&name.result) == VT_BSTR && host::narrow(V_BSTR(&name.result)) == "job 7",
                "Name put and got by name");

  DISPID unknown = 0;
  LPOLESTR noSuch[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
  checks.expect(z->GetIDsOfNames(IID_NULL, noSuch, 1, 0, &unknown) == DISP_E_UNKNOWNNAME, "an unknown name");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO exception{};
  // Invoke is called directly with a made-up id, because host::invoke would already stop at
  // GetIDsOfNames and never reach the member dispatch.
  const HRESULT noMember = z->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &exception, nullptr);
  // The low word of the code is the classic Visual Basic error number: 0x01B6 is 438. The codes in
  // the failure table below read likewise, 0x01C2 being 450 and 0x000D being 13.
  checks.expect(noMember == DISP_E_EXCEPTION && exception.scode == static_cast<SCODE>(0x800A01B6) &&
                    host::narrow(exception.bstrDescription) == "Object doesn't support this property or method",
                "an unknown member id", host::hex(exception.scode));

  IDispatch* cad = host::startCad();
  checks.expect(cad != nullptr, "the CAD server started by ProgID");
  if (!cad) return checks.finish();
  // The block runs from (0, 0, -20) to (100, 60, 0), so it holds 120000 and its top lies at z = 0,
  // where the slot's outline is drawn.
  host::invoke(cad, L"AddStockBox", DISPATCH_METHOD,
               {host::number(0), host::number(0), host::number(-20), host::number(100), host::number(60), host::number(0)});
  const host::Call started = host::method(z, L"StartAcad");
  checks.expect(started.status == S_OK && host::numberOf(started.result) == 1, "StartAcad");
  host::Call tool = host::method(z, L"MakeToolMill", {host::point({0, 0, 0}), host::number(6), host::number(10),
                                                       host::number(0)});
  checks.expect(tool.status == S_OK && V_VT(&tool.result) == VT_DISPATCH, "MakeToolMill gives an object");
  // Static so that the captureless lambda in the failure table can use it; a capturing one would
  // not convert to the function pointer in ErrorCase. It borrows the reference held by tool.result
  // and is valid only until that is cleared.
  static IDispatch* toolSolid = V_VT(&tool.result) == VT_DISPATCH ? V_DISPATCH(&tool.result) : nullptr;
  // The slot of the example with every point a typed array of doubles, as C++ callers build them.
  const host::Call slot = host::method(z, L"ToolExtrudeLine",
                                       {typedPoint(10, 27, 0), typedPoint(90, 27, 0), typedPoint(90, 33, 0),
                                        typedPoint(10, 33, 0), typedPoint(10, 27, 0), host::number(-5)});
  IDispatch* solid = host::partSolid(cad, 0);
  checks.expect(slot.status == S_OK && solid, "ToolExtrudeLine takes typed arrays", host::hex(slot.code));
  if (solid) {
    // The expected volume is about 117458.63, so the relative tolerance allows a difference of
    // roughly 0.0001.
    checks.expectNear(host::numberOf(host::method(solid, L"Volume").result), host::kSlotPartVolume, 1e-9,
                      "PART after the slot of typed arrays");
    solid->Release();
  }

  // Each failure, whether the type library's machinery or the member finds it, arrives the same way.
  const std::vector<ErrorCase> cases = {
      {"too few arguments", L"distance", [] { return std::vector<VARIANT>{host::number(1), host::number(2)}; },
       0x800A01C2, "Wrong number of arguments or invalid property assignment"},
      {"too many arguments", L"ToolPolyCreate", [] { return std::vector<VARIANT>{host::number(1)}; }, 0x800A01C2,
       "Wrong number of arguments or invalid property assignment"},
      {"a text that is no number", L"distance",
       [] { return std::vector<VARIANT>{host::number(1), host::number(2), host::text(L"abc"), host::number(4)}; },
       0x800A000D, "Type mismatch"},
      {"a 16-bit argument out of range", L"RotateAxis",
       [] { return std::vector<VARIANT>{integer(40000), host::number(1)}; }, 0x800A0006, "Overflow"},
      {"a point that is no array", L"MoveTool",
       [] { return std::vector<VARIANT>{host::text(L"x"), host::number(2), host::number(3)}; }, 0x800A000D,
       "Type mismatch"},
      {"a CAD failure in the CAD's words", L"MakeRegion",
       [] { return std::vector<VARIANT>{host::object(toolSolid)}; }, 0x80200000, "Invalid input"},
  };
  for (const ErrorCase& c : cases) {
    const host::Call call = host::method(z, c.member, c.arguments());
    // Status, code and description must all match. The code and the words actually received are
    // printed as the detail, which shows what differed.
    checks.expect(call.status == DISP_E_EXCEPTION && static_cast<unsigned long>(call.code) == c.code && call.description == c.description,
                  c.what, host::hex(call.code) + " " + call.description);
  }

  // Drops the tool's reference while the CAD still runs, because host::finish tells it to quit.
  // toolSolid must not be used after this.
  VariantClear(&tool.result);
  return host::finish(checks, z, cad);
}
