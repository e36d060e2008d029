#pragma once

// Zelmo3 as a COM object: the dual interface _Zelmo3 whose vtable methods (generated from the member
// table) hand each call to the table by member id, IDispatch through the type library embedded in
// this DLL, and ISupportErrorInfo so a failure's code and words reach the caller.

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <memory>
#include <vector>

#include "automation/object.h"
#include "com_error.h"
#include "com_variant.h"
#include "component/zelmo3.h"
#include "wide_text.h"
#include "zelmo.h"  // from the IDL: _Zelmo3 and its identifiers

namespace zelmo {

// This DLL's module handle, set when the DLL is loaded: the type library is read from it.
HINSTANCE moduleHandle();
void setModuleHandle(HINSTANCE module);

class Zelmo3Com final : public _Zelmo3, public ISupportErrorInfo {
 public:
  Zelmo3Com();
  // COM objects alive in this DLL, for DllCanUnloadNow.
  static long alive() { return alive_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

#include "zelmo3_methods.inc"

 private:
  ~Zelmo3Com();

  // Calls member `id` of the table with the arguments `makeArguments` gives; a failure, also one in
  // converting the arguments, becomes the thread's error object and the returned hresult.
  template <class MakeArguments>
  HRESULT invokeMember(automation::DispId id, automation::InvokeKind kind, MakeArguments makeArguments) {
    return run([&] { check(object_->invoke(id, kind, makeArguments())); });
  }
  template <class MakeArguments, class Result, class Store>
  HRESULT invokeMember(automation::DispId id, automation::InvokeKind kind, MakeArguments makeArguments,
                       Result* result, Store store) {
    if (!result) return E_POINTER;
    return run([&] { store(check(object_->invoke(id, kind, makeArguments()))); });
  }
  template <class Body>
  HRESULT run(Body body) {
    SetErrorInfo(0, nullptr);
    try {
      body();
      return S_OK;
    } catch (const automation::Error& error) {
      return automation::com::raise(error.info(), kSource, IID__Zelmo3);
    } catch (...) {
      return automation::com::raise({static_cast<uint32_t>(E_UNEXPECTED), "Unexpected failure"}, kSource,
                                    IID__Zelmo3);
    }
  }
  static Variant check(automation::InvokeResult result);

  static constexpr const char* kSource = "Zelmo.Zelmo3";
  std::atomic<ULONG> references_{1};
  std::shared_ptr<Zelmo3> object_;
  static std::atomic<long> alive_;
};

}  // namespace zelmo
