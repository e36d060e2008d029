#pragma once

// IDispatch over an automation object of this process: what a server hands out for the objects of
// its own model. Names come from the object's member table; arguments and results are converted by
// com_variant.h, a collection's members (DISPID_NEWENUM) as an IEnumVARIANT; an error is returned in
// the EXCEPINFO with its own code and words.

#include <windows.h>
#include <oleauto.h>

#include <atomic>

#include "automation/object.h"

namespace automation::com {

class ObjectDispatch final : public IDispatch {
 public:
  // A private interface that only an ObjectDispatch answers: how a server recognises its own objects
  // when a client passes them back.
  static const IID kIid;

  explicit ObjectDispatch(ObjectPtr object);  // with one reference, the caller's
  const ObjectPtr& object() const { return object_; }

  // How many are alive in this process: a server is in use while any is.
  static long alive() { return alive_.load(); }
  // GetTickCount() at the latest call into any of them (0 before the first).
  static DWORD lastCallTick() { return lastCall_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

 private:
  ~ObjectDispatch();

  std::atomic<ULONG> references_{1};
  ObjectPtr object_;
  static std::atomic<long> alive_;
  static std::atomic<DWORD> lastCall_;
};

// The arguments of an Invoke in call order (the platform passes them last first), a property put's
// value last; the kind of call its flags ask for.
std::vector<Variant> argumentsOf(const DISPPARAMS* params);
InvokeKind kindOf(WORD flags);

}  // namespace automation::com
