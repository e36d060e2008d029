// The four entry points of zelmo.dll as an in-process COM server: the class factory of Zelmo3, the
// unload check, and the registration of the class (ProgID, InprocServer32 with apartment threading),
// its interface and its type library, which unregistration removes again whole.

#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <atomic>
#include <string>

#include "component/prog_id.h"
#include "wide_text.h"
#include "zelmo3_com.h"

namespace zelmo {
namespace {

std::atomic<long> serverLocks{0};

class Zelmo3Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One factory for the life of the DLL: references do not count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Zelmo3Com* object = nullptr;
    try {
      object = new Zelmo3Com();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    const HRESULT status = object->QueryInterface(iid, out);
    object->Release();
    return status;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    serverLocks += lock ? 1 : -1;
    return S_OK;
  }
};

Zelmo3Factory factory;

std::string text(const GUID& guid) {
  WCHAR wide[40];
  StringFromGUID2(guid, wide, 40);
  return automation::com::textOfWide(wide);
}

// HKEY_CLASSES_ROOT\<key>, its default value `value`, and the named values `named`.
bool writeKey(const std::string& key, const std::string& value,
              std::initializer_list<std::pair<const char*, std::string>> named = {}) {
  HKEY handle = nullptr;
  const std::vector<WCHAR> wideKey = automation::com::wideOf(key);
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, wideKey.data(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  auto set = [&](const WCHAR* name, const std::string& data) {
    const std::vector<WCHAR> wide = automation::com::wideOf(data);
    return RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * sizeof(WCHAR))) == ERROR_SUCCESS;
  };
  bool ok = set(nullptr, value);
  for (const auto& [name, data] : named) ok = set(automation::com::wideOf(name).data(), data) && ok;
  RegCloseKey(handle);
  return ok;
}

void deleteTree(const std::string& key) {
  const std::vector<WCHAR> wideKey = automation::com::wideOf(key);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, wideKey.data());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, wideKey.data());
}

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
  return zelmo::Zelmo3Com::alive() > 0 || zelmo::serverLocks > 0 ? S_FALSE : S_OK;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
  const std::string path = zelmo::modulePath();
  const std::string clsid = zelmo::text(CLSID_Zelmo3);
  const std::string progId(zelmo::kProgId);
  const std::string libid = zelmo::text(LIBID_Zelmo);
  bool ok = zelmo::writeKey(progId, "Zelmo3 Class") && zelmo::writeKey(progId + "\\CLSID", clsid) &&
            zelmo::writeKey("CLSID\\" + clsid, "Zelmo3 Class") &&
            zelmo::writeKey("CLSID\\" + clsid + "\\InprocServer32", path, {{"ThreadingModel", "Apartment"}}) &&
            zelmo::writeKey("CLSID\\" + clsid + "\\ProgID", progId) &&
            zelmo::writeKey("CLSID\\" + clsid + "\\TypeLib", libid) &&
            zelmo::writeKey("CLSID\\" + clsid + "\\Version", "1.0");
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
  UnRegisterTypeLib(LIBID_Zelmo, 1, 0, 0x409, SYS_WIN64);
  // Whatever the type library's own removal leaves behind goes as well.
  zelmo::deleteTree("TypeLib\\" + zelmo::text(LIBID_Zelmo));
  zelmo::deleteTree("Interface\\" + zelmo::text(IID__Zelmo3));
  zelmo::deleteTree("CLSID\\" + zelmo::text(CLSID_Zelmo3));
  zelmo::deleteTree(std::string(zelmo::kProgId));
  return S_OK;
}

}  // extern "C"
