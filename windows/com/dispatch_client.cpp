/*
 * Makes an object behind an IDispatch usable as an automation Object. A caller turns a name into
 * an id with idOf, then passes the id to invoke, which lays the arguments out for COM, makes the
 * call and converts the result or the failure back. The id cache is the only state that changes
 * after construction, and a mutex guards it. No exception leaves invoke: conversion errors come
 * back as failed results too.
 */
#include "dispatch_client.h"

#include <cctype>

#include "com_error.h"
#include "com_variant.h"
#include "enumerator.h"
#include "wide_text.h"

namespace automation::com {

namespace {

// A kind that is both method and property read gives both flags, 1 | 2 = 3, and leaves the choice
// to the server. A put is sent alone.
WORD flagsOf(InvokeKind kind) {
  if (kind == InvokeKind::PropertyPut) return DISPATCH_PROPERTYPUT;
  WORD flags = 0;
  if (overlaps(kind, InvokeKind::Method)) flags |= DISPATCH_METHOD;
  if (overlaps(kind, InvokeKind::PropertyGet)) flags |= DISPATCH_PROPERTYGET;
  return flags;
}

// The VARIANTs of one call, last argument first as the platform takes them, cleared at the end.
class CallArguments {
 public:
  explicit CallArguments(const std::vector<Variant>& args) : values_(args.size()) {
    for (VARIANT& value : values_) VariantInit(&value);
    // For arguments a, b, c the array holds c, b, a. All slots are initialised beforehand, since
    // VariantClear must not see uninitialised memory.
    for (size_t i = 0; i < args.size(); ++i) toCom(args[i], &values_[args.size() - 1 - i]);
  }
  ~CallArguments() {
    for (VARIANT& value : values_) VariantClear(&value);
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  // A put must name its new value with DISPID_PROPERTYPUT. Named arguments come first in the
  // array, and the value, being the last argument, is already at index 0. The result points into
  // this object, which therefore has to outlive the call.
  DISPPARAMS params(bool propertyPut) {
    DISPPARAMS out{values_.data(), nullptr, static_cast<UINT>(values_.size()), 0};
    if (propertyPut) {
      out.rgdispidNamedArgs = &putId_;
      out.cNamedArgs = 1;
    }
    return out;
  }

 private:
  std::vector<VARIANT> values_;
  DISPID putId_ = DISPID_PROPERTYPUT;
};

// A collection's members: the platform hands out an IEnumVARIANT, read here into the Array the
// automation layer's enumeration gives.
Variant enumerated(const VARIANT& result) {
  // Borrowed from `result`, which still owns it, so it is not released here. A result that offers
  // no enumerator is converted as an ordinary value.
  IUnknown* unknown = V_VT(&result) == VT_UNKNOWN || V_VT(&result) == VT_DISPATCH ? V_UNKNOWN(&result) : nullptr;
  IEnumVARIANT* enumerator = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator))))
    return fromCom(result);
  try {
    Variant members(membersOf(enumerator));
    enumerator->Release();
    return members;
  } catch (...) {
    enumerator->Release();
    throw;
  }
}

}  // namespace

// The pointer must not be null, as it is used at once and again in the destructor.
DispatchClient::DispatchClient(IDispatch* dispatch) : dispatch_(dispatch) { dispatch_->AddRef(); }

DispatchClient::~DispatchClient() { dispatch_->Release(); }

const TypeInfo& DispatchClient::typeInfo() const {
  static const TypeInfo none{"IDispatch", {}};
  return none;
}

std::optional<DispId> DispatchClient::idOf(std::string_view name) const {
  std::string key(name);
  // The cache ignores case, so "Quit" and "QUIT" share one entry, while the server is asked with
  // the caller's spelling. The cast to unsigned char is needed because tolower is undefined for
  // negative values.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  {
    std::lock_guard lock(mutex_);
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  }
  std::vector<WCHAR> wide = wideOf(std::string(name));
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  // The lock is not held during this call, which may be slow or lead back here. Two threads may
  // then look up the same name, and the later one stores its answer over the first. Failed lookups
  // are not remembered.
  if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return std::nullopt;
  std::lock_guard lock(mutex_);
  ids_[key] = id;
  return id;
}

InvokeResult DispatchClient::invoke(DispId id, InvokeKind kind, std::vector<Variant> args) noexcept {
  try {
    const bool put = kind == InvokeKind::PropertyPut;
    CallArguments arguments(args);
    DISPPARAMS params = arguments.params(put);
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argumentError = 0;
    const HRESULT status = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flagsOf(kind), &params,
                                             put ? nullptr : &result, &exception, &argumentError);
    // This test comes before the general one because DISP_E_EXCEPTION is itself a failure code,
    // and the only one for which the EXCEPINFO is read.
    if (status == DISP_E_EXCEPTION) return InvokeResult::failure(takeException(exception));
    if (FAILED(status)) return InvokeResult::failure(errorOfStatus(status));
    Variant value;
    try {
      value = id == kEnumeratorId ? enumerated(result) : fromCom(result);
    } catch (...) {
      VariantClear(&result);
      throw;
    }
    VariantClear(&result);
    return InvokeResult::success(std::move(value));
  } catch (const Error& error) {
    return InvokeResult::failure(error.info());
  } catch (...) {
    return InvokeResult::failure({static_cast<uint32_t>(E_UNEXPECTED), "Unexpected failure"});
  }
}

}  // namespace automation::com
