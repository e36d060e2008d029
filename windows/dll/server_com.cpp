// The four entry points of zelmo.dll as an in-process COM server: the class factory of Zelmo3, the
// unload check, and the registration of the class (ProgID, InprocServer32 with apartment threading),
// its interface and its type library, which unregistration removes again whole.

#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <string>

#include "component/prog_id.h"
#include "server_support.h"
#include "wide_text.h"
#include "zelmo3_com.h"

namespace zelmo {
namespace {

HRESULT createZelmo3(REFIID iid, void** out) {
  Zelmo3Com* object = new Zelmo3Com();
  const HRESULT status = object->QueryInterface(iid, out);
  object->Release();
  return status;
}

automation::com::StaticClassFactory factory(createZelmo3);

std::string modulePath() {
  WCHAR path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(moduleHandle(), path, MAX_PATH);
  path[length < MAX_PATH ? length : MAX_PATH - 1] = 0;
  return automation::com::textOfWide(path);
}

}  // namespace
}  // namespace zelmo

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    zelmo::setModuleHandle(module);
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Zelmo3)) return CLASS_E_CLASSNOTAVAILABLE;
  return zelmo::factory.QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return zelmo::Zelmo3Com::alive() > 0 || zelmo::factory.locks() > 0 ? S_FALSE : S_OK;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
  using automation::com::guidText;
  using automation::com::writeClassKey;
  const std::string path = zelmo::modulePath();
  const std::string clsid = guidText(CLSID_Zelmo3);
  const std::string progId(zelmo::kProgId);
  const std::string libid = guidText(LIBID_Zelmo);
  bool ok = writeClassKey(progId, "Zelmo3 Class") && writeClassKey(progId + "\\CLSID", clsid) &&
            writeClassKey("CLSID\\" + clsid, "Zelmo3 Class") &&
            writeClassKey("CLSID\\" + clsid + "\\InprocServer32", path, {{"ThreadingModel", "Apartment"}}) &&
            writeClassKey("CLSID\\" + clsid + "\\ProgID", progId) &&
            writeClassKey("CLSID\\" + clsid + "\\TypeLib", libid) &&
            writeClassKey("CLSID\\" + clsid + "\\Version", "1.0");
  if (!ok) return SELFREG_E_CLASS;
  // The type library registers itself and the interface, with the standard marshaler for it.
  std::vector<WCHAR> widePath = automation::com::wideOf(path);
  ITypeLib* library = nullptr;
  HRESULT status = LoadTypeLibEx(widePath.data(), REGKIND_NONE, &library);
  if (SUCCEEDED(status)) {
    status = RegisterTypeLib(library, widePath.data(), nullptr);
    library->Release();
  }
  return SUCCEEDED(status) ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  using automation::com::deleteClassKey;
  using automation::com::guidText;
  UnRegisterTypeLib(LIBID_Zelmo, 1, 0, 0x409, SYS_WIN64);
  // Whatever the type library's own removal leaves behind goes as well.
  deleteClassKey("TypeLib\\" + guidText(LIBID_Zelmo));
  deleteClassKey("Interface\\" + guidText(IID__Zelmo3));
  deleteClassKey("CLSID\\" + guidText(CLSID_Zelmo3));
  deleteClassKey(std::string(zelmo::kProgId));
  return S_OK;
}

}  // extern "C"
