/*
 * Provides a class factory that is never deleted and the helpers that write and remove
 * registration keys under HKEY_CLASSES_ROOT. Keys and values arrive as UTF-8 and are widened just
 * before each registry call.
 */
#include "server_support.h"

#include <vector>

#include "wide_text.h"

namespace automation::com {

HRESULT STDMETHODCALLTYPE StaticClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    // No AddRef is needed here, since the factory's count is a constant.
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE StaticClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // A C++ exception must not cross the COM boundary, so it becomes E_FAIL.
  try {
    return create_(iid, out);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT STDMETHODCALLTYPE StaticClassFactory::LockServer(BOOL lock) {
  locks_ += lock ? 1 : -1;
  return S_OK;
}

std::string guidText(const GUID& guid) {
  // The braced form takes 38 characters and a terminator, 39 in all.
  WCHAR wide[40];
  StringFromGUID2(guid, wide, 40);
  return textOfWide(wide);
}

bool writeClassKey(const std::string& key, const std::string& value,
                   std::initializer_list<std::pair<const char*, std::string>> named) {
  HKEY handle = nullptr;
  const std::vector<WCHAR> wideKey = wideOf(key);
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, wideKey.data(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  auto set = [&](const WCHAR* name, const std::string& data) {
    const std::vector<WCHAR> wide = wideOf(data);
    // REG_SZ data includes its terminator: "1.0" is stored as 4 units, 8 bytes.
    return RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * sizeof(WCHAR))) == ERROR_SUCCESS;
  };
  bool ok = set(nullptr, value);
  // set comes before ok, so one failed value does not keep the later ones from being written.
  for (const auto& [name, data] : named) ok = set(wideOf(name).data(), data) && ok;
  RegCloseKey(handle);
  return ok;
}

void deleteClassKey(const std::string& key) {
  const std::vector<WCHAR> wideKey = wideOf(key);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, wideKey.data());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, wideKey.data());
}

}  // namespace automation::com
