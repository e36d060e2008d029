// A C++ host that binds to _Zelmo3's vtable through the header the IDL gives: the slot example,
// results by value, and a failure's code and words through ISupportErrorInfo and IErrorInfo.

#include "host_support.h"
#include "zelmo.h"

namespace {

// The error object the last failing call left: its description.
std::string lastErrorDescription() {
  // GetErrorInfo hands over the thread's error object and clears it, so this must run right after
  // the failing call, on the same thread, and a second call would find nothing.
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "(no error object)";
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string out = host::narrow(description);
  SysFreeString(description);
  info->Release();
  return out;
}

}  // namespace

// RotateAxis has to be tried before StartAcad, as its expected error depends on no drawing being
// attached. The stock box must be in place before the slot is cut and PART is measured.
int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  host::Checks checks;

  _Zelmo3* z = nullptr;
  // Asking for IID__Zelmo3 itself gives a pointer whose methods are called directly through the
  // vtable, without GetIDsOfNames or Invoke.
  HRESULT status = CoCreateInstance(CLSID_Zelmo3, nullptr, CLSCTX_INPROC_SERVER, IID__Zelmo3,
                                    reinterpret_cast<void**>(&z));
  checks.expect(SUCCEEDED(status) && z, "Zelmo3 created by its class id through _Zelmo3", host::hex(status));
  if (!z) return checks.finish();

  VARIANT d;
  VariantInit(&d);
  checks.expect(z->distance(0, 0, 3, 4, &d) == S_OK && V_VT(&d) == VT_R8 && V_R8(&d) == 5.0, "distance 3-4-5");

  BSTR name = SysAllocString(L"job 7");
  z->put_Name(name);
  // An input string stays the caller's, so it is freed after the put; the string get_Name returns
  // also belongs to the caller.
  SysFreeString(name);
  BSTR back = nullptr;
  checks.expect(z->get_Name(&back) == S_OK && host::narrow(back) == "job 7", "Name put and got back");
  SysFreeString(back);

  // Before StartAcad no drawing is held: the automation error of a missing object.
  status = z->RotateAxis(1, 90.0);
  // 0x5B is 91, the Visual Basic number for an object that is not set. The error object is read
  // only if the status matches, because && stops at the first false part.
  checks.expect(status == static_cast<HRESULT>(0x800A005B) &&
                    lastErrorDescription() == "Object variable or With block variable not set",
                "RotateAxis before StartAcad: object not set", host::hex(status));

  ISupportErrorInfo* support = nullptr;
  checks.expect(SUCCEEDED(z->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
                    support->InterfaceSupportsErrorInfo(IID__Zelmo3) == S_OK,
                "ISupportErrorInfo for _Zelmo3");
  if (support) support->Release();

  IDispatch* cad = host::startCad();
  checks.expect(cad != nullptr, "the CAD server started by ProgID");
  if (!cad) return checks.finish();
  host::invoke(cad, L"AddStockBox", DISPATCH_METHOD,
               {host::number(0), host::number(0), host::number(-20), host::number(100), host::number(60), host::number(0)});

  short started = 0;
  checks.expect(z->StartAcad(&started) == S_OK && started == 1, "StartAcad attaches to the running CAD");
  IDispatch* tool = nullptr;
  // The tool starts at (10, 30, -5), midway between the slot's sides at y = 27 and y = 33 and at
  // its full depth.
  status = z->MakeToolMill(host::point({10.0, 30.0, -5.0}), 6.0, 20.0, 0.0, &tool);
  checks.expect(status == S_OK && tool, "MakeToolMill returns the tool solid", host::hex(status));
  VARIANT cut;
  VariantInit(&cut);
  status = z->ToolExtrudeLine(host::point({10, 27, 0}), host::point({90, 27, 0}), host::point({90, 33, 0}),
                              host::point({10, 33, 0}), host::point({10, 27, 0}), -5.0, &cut);
  // The result must be a 16-bit integer and not merely convert to 1, so the type is checked before
  // V_I2 reads it.
  checks.expect(status == S_OK && V_VT(&cut) == VT_I2 && V_I2(&cut) == 1, "ToolExtrudeLine gives 1", host::hex(status));
  VARIANT moved;
  VariantInit(&moved);
  VARIANT x = host::number(90), y = host::number(30);
  // Moves to (90, 30, -5), the middle of the slot's other end. Success with VT_EMPTY means that
  // the member has no value to give.
  checks.expect(z->MoveTool(x, y, -5.0, &moved) == S_OK && V_VT(&moved) == VT_EMPTY, "MoveTool gives Empty");

  if (IDispatch* solid = host::partSolid(cad, 0)) {
    checks.expectNear(host::numberOf(host::method(solid, L"Volume").result), host::kSlotPartVolume, 1e-9,
                "PART after the slot");
    solid->Release();
  } else {
    checks.expect(false, "PART has a solid");
  }

  // A CAD failure: the CAD's own words reach the caller's error object.
  VARIANT regions;
  VariantInit(&regions);
  // host::object takes a reference of its own, so the one in `tool` remains to be released below.
  status = z->MakeRegion(host::object(tool), &regions);
  checks.expect(status == static_cast<HRESULT>(0x80200000) && lastErrorDescription() == "Invalid input",
                "MakeRegion of a solid: the CAD's Invalid input", host::hex(status));

  // Released before host::finish, which lets go of the component and then quits the CAD that the
  // solid came from.
  if (tool) tool->Release();
  return host::finish(checks, z, cad);
}
