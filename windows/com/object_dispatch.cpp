/*
 * Exposes an automation Object to COM clients as an IDispatch. A client resolves a name through
 * GetIDsOfNames and calls Invoke with the id; argumentsOf and kindOf translate the request, the
 * object runs it, and the outcome is written to the result or the EXCEPINFO. Exceptions are caught
 * in both calls, as they must not cross a COM boundary. Two process-wide atomics record how many
 * wrappers exist and the tick count at which the latest Invoke began.
 */
#include "object_dispatch.h"

#include "com_error.h"
#include "com_variant.h"
#include "enumerator.h"
#include "wide_text.h"

namespace automation::com {

// {6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F10}
const IID ObjectDispatch::kIid = {0x6e1f3a52, 0x0c4b, 0x4d8e, {0x9b, 0x27, 0x5a, 0x1d, 0x2c, 0x3e, 0x4f, 0x10}};
std::atomic<long> ObjectDispatch::alive_{0};
std::atomic<DWORD> ObjectDispatch::lastCall_{0};

ObjectDispatch::ObjectDispatch(ObjectPtr object) : object_(std::move(object)) { ++alive_; }

ObjectDispatch::~ObjectDispatch() { --alive_; }

HRESULT STDMETHODCALLTYPE ObjectDispatch::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIid)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ObjectDispatch::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE ObjectDispatch::Release() {
  // The count is kept in a local because the member is gone once the object has deleted itself.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE ObjectDispatch::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;  // names are resolved by GetIDsOfNames alone
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ObjectDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  // Agrees with the count of zero above: no index is valid.
  return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE ObjectDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT status = S_OK;
  try {
    // Only the first name is a member; any others name its parameters. When those are present the
    // status reports an unknown name, yet ids[0] still holds the member's id if it was found.
    const std::optional<DispId> id = object_->idOf(textOfWide(names[0]));
    ids[0] = id ? *id : DISPID_UNKNOWN;
    if (!id) status = DISP_E_UNKNOWNNAME;
  } catch (...) {
    ids[0] = DISPID_UNKNOWN;
    status = DISP_E_UNKNOWNNAME;
  }
  // Named arguments are not supported: the members take theirs by position.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    status = DISP_E_UNKNOWNNAME;
  }
  return status;
}

// Restores the natural order and puts an assigned value last, the reverse of what CallArguments
// does. For a put with two indexes, rgvarg is {value, second, first} and one argument is named:
// the loop reads slots 2 and 1, then slot 0 is appended. Any other use of named arguments is
// refused.
std::vector<Variant> argumentsOf(const DISPPARAMS* params) {
  std::vector<Variant> args;
  if (!params) return args;
  const UINT named = params->cNamedArgs;
  args.reserve(params->cArgs);
  for (UINT i = params->cArgs; i > named; --i) args.push_back(fromCom(params->rgvarg[i - 1]));
  if (named == 1 && params->rgdispidNamedArgs && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)
    args.push_back(fromCom(params->rgvarg[0]));
  else if (named > 0)
    throw Error(ErrorCode::WrongArgumentCount);
  return args;
}

// A put takes precedence, with or without "by reference". Script engines often set both the method
// and the read flag when the syntax does not tell them apart, so that combination is passed on.
// With no known flag the call counts as a method.
InvokeKind kindOf(WORD flags) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return InvokeKind::PropertyPut;
  if ((flags & DISPATCH_METHOD) && (flags & DISPATCH_PROPERTYGET)) return InvokeKind::Method | InvokeKind::PropertyGet;
  return (flags & DISPATCH_PROPERTYGET) ? InvokeKind::PropertyGet : InvokeKind::Method;
}

HRESULT STDMETHODCALLTYPE ObjectDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                 VARIANT* result, EXCEPINFO* exception, UINT*) {
  lastCall_ = GetTickCount();
  // The caller's VARIANT may be uninitialised, and it should read as empty if the call fails.
  if (result) VariantInit(result);
  InvokeResult outcome;
  try {
    outcome = object_->invoke(id, kindOf(flags), argumentsOf(params));
    // An enumeration must be returned as an enumerator object, so the array is wrapped instead of
    // being sent as a SAFEARRAY.
    if (outcome.ok() && result && id == DISPID_NEWENUM && outcome.value.isArray()) {
      V_VT(result) = VT_UNKNOWN;
      V_UNKNOWN(result) = newEnumerator(outcome.value.array());
    } else if (outcome.ok() && result) {
      // A value that cannot be converted turns the outcome into a failure, although the member has
      // already run.
      toCom(outcome.value, result);
    }
  } catch (const Error& error) {
    outcome = InvokeResult::failure(error.info());
  } catch (...) {
    outcome = InvokeResult::failure({static_cast<uint32_t>(E_UNEXPECTED), "Unexpected failure"});
  }
  if (outcome.ok()) return S_OK;
  // Without an EXCEPINFO to fill, the error's own code is the only detail that can be passed back.
  if (!exception) return static_cast<HRESULT>(outcome.error->hresult);
  fillException(*outcome.error, object_->typeInfo().name.c_str(), exception);
  return DISP_E_EXCEPTION;
}

}  // namespace automation::com
