#include "zelmo3_com.h"

#include "object_dispatch.h"

namespace zelmo {

namespace {

HINSTANCE module = nullptr;

// The type information of _Zelmo3, read once from the type library embedded in this DLL.
ITypeInfo* interfaceTypeInfo() {
  static ITypeInfo* info = [] {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(module, path, MAX_PATH);
    ITypeLib* library = nullptr;
    ITypeInfo* found = nullptr;
    if (SUCCEEDED(LoadTypeLibEx(path, REGKIND_NONE, &library))) {
      library->GetTypeInfoOfGuid(IID__Zelmo3, &found);
      library->Release();
    }
    return found;
  }();
  return info;
}

}  // namespace

HINSTANCE moduleHandle() { return module; }
void setModuleHandle(HINSTANCE handle) { module = handle; }

std::atomic<long> Zelmo3Com::alive_{0};

Zelmo3Com::Zelmo3Com() : object_(std::make_shared<Zelmo3>()) { ++alive_; }

Zelmo3Com::~Zelmo3Com() { --alive_; }

Variant Zelmo3Com::check(automation::InvokeResult result) {
  if (result.error) throw automation::Error(std::move(*result.error));
  return std::move(result.value);
}

HRESULT STDMETHODCALLTYPE Zelmo3Com::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID__Zelmo3)) {
    *out = static_cast<_Zelmo3*>(this);
  } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
    *out = static_cast<ISupportErrorInfo*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE Zelmo3Com::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE Zelmo3Com::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE Zelmo3Com::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = interfaceTypeInfo() ? 1 : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Zelmo3Com::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* found = interfaceTypeInfo();
  if (!found) return E_UNEXPECTED;
  found->AddRef();
  *info = found;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Zelmo3Com::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  ITypeInfo* info = interfaceTypeInfo();
  if (!info) return E_UNEXPECTED;
  return DispGetIDsOfNames(info, names, count, ids);
}

HRESULT STDMETHODCALLTYPE Zelmo3Com::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                            VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  ITypeInfo* info = interfaceTypeInfo();
  if (!info) return E_UNEXPECTED;
  // The platform's machinery lets surplus arguments pass; the member table counts them as a call
  // by name does everywhere else.
  const automation::MemberInfo* member = object_->typeInfo().find(id, automation::com::kindOf(flags));
  const HRESULT status =
      member && params && params->cArgs != member->params.size()
          ? DISP_E_BADPARAMCOUNT
          : DispInvoke(static_cast<_Zelmo3*>(this), info, id, flags, params, result, exception, argumentError);
  // The faults the type library's machinery finds before a member runs (argument count, a value it
  // cannot convert, an unknown id) are reported with the codes and words the member table gives
  // them, so a host sees the same error whichever way it calls.
  if (!automation::com::isDispatchStatus(status)) return status;
  const automation::ErrorInfo error = automation::com::errorOfStatus(status);
  automation::com::raise(error, kSource, IID__Zelmo3);
  if (!exception) return status;
  automation::com::fillException(error, kSource, exception);
  return DISP_E_EXCEPTION;
}

HRESULT STDMETHODCALLTYPE Zelmo3Com::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, IID__Zelmo3) || IsEqualIID(iid, IID_IDispatch) ? S_OK : S_FALSE;
}

}  // namespace zelmo
