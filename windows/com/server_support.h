#pragma once

// What every COM server of the project needs around its objects: a class factory that lives as long
// as the module, and the registry keys of its registration.

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>

namespace automation::com {

// The one class factory of a class: its reference count does not count (it is never deleted),
// `create` makes an instance and hands out interface `iid` of it, LockServer counts in `locks`.
class StaticClassFactory final : public IClassFactory {
 public:
  using Create = HRESULT (*)(REFIID iid, void** out);
  explicit StaticClassFactory(Create create) : create_(create) {}

  long locks() const { return locks_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  Create create_;
  std::atomic<long> locks_{0};
};

// "{7D3C25A1-...}".
std::string guidText(const GUID& guid);
// HKEY_CLASSES_ROOT\<key> with default value `value` and the named values `named`; false on failure.
bool writeClassKey(const std::string& key, const std::string& value,
                   std::initializer_list<std::pair<const char*, std::string>> named = {});
// Removes HKEY_CLASSES_ROOT\<key> and everything below it.
void deleteClassKey(const std::string& key);

}  // namespace automation::com
