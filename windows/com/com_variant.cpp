/*
 * Converts values between the layer's Variant and COM's VARIANT, recursing through arrays and
 * references. fromCom reads without taking ownership of its input, while toCom produces a VARIANT
 * whose strings, arrays and object references the receiver must clear. Objects go through
 * dispatchOf and objectOf, which undo each other: a wrapper made for a local object is opened
 * again on its way back, and a foreign pointer is held in a DispatchClient and later handed out
 * unchanged. Whatever cannot be represented is thrown as an Error, so callers at a COM boundary
 * have to catch it.
 */
#include "com_variant.h"

#include "dispatch_client.h"
#include "object_dispatch.h"
#include "wide_text.h"

namespace automation::com {

namespace {

// Reads a scalar of kind `type` stored at `data` (an element of an array, or what a VT_BYREF points
// to) by copying it into a VARIANT of that kind.
Variant scalarAt(VARTYPE type, const void* data) {
  // This VARIANT only points at the caller's data, as VT_I4 | VT_BYREF does for a 32-bit integer.
  // It owns nothing and is not cleared; VariantCopyInd follows the pointer and gives `value` a
  // copy of its own, which is cleared below.
  VARIANT copy;
  VariantInit(&copy);
  V_VT(&copy) = static_cast<VARTYPE>(type | VT_BYREF);
  V_BYREF(&copy) = const_cast<void*>(data);
  VARIANT value;
  VariantInit(&value);
  if (FAILED(VariantCopyInd(&value, &copy))) throw Error(ErrorCode::TypeMismatch);
  Variant out = fromCom(value);
  VariantClear(&value);
  return out;
}

// Keeps the array's own lower bound. With bounds 1 to 3, i runs from 0 to 2 over three elements,
// and the result is an Array starting at 1. An empty array has an upper bound one below the lower,
// so nothing is reserved and the loop does not run. A null pointer also gives an empty Array.
Array arrayOf(SAFEARRAY* array) {
  if (!array) return Array();
  if (SafeArrayGetDim(array) != 1) throw Error(ErrorCode::TypeMismatch);
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type))) throw Error(ErrorCode::TypeMismatch);
  std::vector<Variant> elements;
  elements.reserve(static_cast<size_t>(upper - lower + 1));
  void* data = nullptr;
  // Access locks the array, so every way out from here, including a throw from an element, must
  // unlock it again.
  if (FAILED(SafeArrayAccessData(array, &data))) throw Error(ErrorCode::TypeMismatch);
  try {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const UINT size = SafeArrayGetElemsize(array);
    for (LONG i = 0; i <= upper - lower; ++i) {
      const void* element = bytes + static_cast<size_t>(i) * size;
      // Elements of a VT_VARIANT array carry their own type and can be converted in place; others
      // are bare data that need the array's type supplied.
      elements.push_back(type == VT_VARIANT ? fromCom(*static_cast<const VARIANT*>(element))
                                            : scalarAt(type, element));
    }
  } catch (...) {
    SafeArrayUnaccessData(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  return Array(static_cast<int32_t>(lower), std::move(elements));
}

}  // namespace

Variant fromCom(const VARIANT& value) {
  const VARTYPE type = V_VT(&value);
  // The order of these three tests matters. A reference to a VARIANT is followed to the value
  // inside, and an array passed by reference has both the VT_ARRAY and VT_BYREF bits, so it must
  // be caught before the scalar reference case.
  if (type == (VT_BYREF | VT_VARIANT)) return V_VARIANTREF(&value) ? fromCom(*V_VARIANTREF(&value)) : Variant();
  if (type & VT_ARRAY) return Variant(arrayOf((type & VT_BYREF) ? *V_ARRAYREF(&value) : V_ARRAY(&value)));
  if (type & VT_BYREF) return scalarAt(static_cast<VARTYPE>(type & VT_TYPEMASK), V_BYREF(&value));
  switch (type) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::null();
    case VT_BOOL: return Variant(V_BOOL(&value) != VARIANT_FALSE);
    case VT_I2: return Variant(static_cast<int16_t>(V_I2(&value)));
    // A byte is unsigned, so it is widened to 16 bits: 200 stays 200.
    case VT_UI1: return Variant(static_cast<int16_t>(V_UI1(&value)));
    case VT_I4: return Variant(static_cast<int32_t>(V_I4(&value)));
    case VT_INT: return Variant(static_cast<int32_t>(V_INT(&value)));
    case VT_R4: return Variant(static_cast<double>(V_R4(&value)));
    case VT_R8: return Variant(V_R8(&value));
    case VT_BSTR: return Variant(textOf(V_BSTR(&value)));
    case VT_DISPATCH: return Variant(objectOf(V_DISPATCH(&value)));
    case VT_UNKNOWN: return Variant(objectOf(V_UNKNOWN(&value)));
    case VT_ERROR:
      if (V_ERROR(&value) == DISP_E_PARAMNOTFOUND) return Variant();
      throw Error(ErrorCode::TypeMismatch);
    default: {
      // Currency, dates, decimals and the other integer widths: as the number they are.
      VARIANT number;
      VariantInit(&number);
      // The invariant locale makes the conversion independent of the user's regional settings. A
      // VT_R8 result owns no memory, so `number` needs no clearing.
      if (FAILED(VariantChangeTypeEx(&number, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_R8)))
        throw Error(ErrorCode::TypeMismatch);
      return Variant(V_R8(&number));
    }
  }
}

void toCom(const Variant& value, VARIANT* out) {
  VariantInit(out);
  switch (value.type()) {
    case VarType::Empty: return;
    case VarType::Null: V_VT(out) = VT_NULL; return;
    case VarType::Boolean:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = value.toBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::Integer: V_VT(out) = VT_I2; V_I2(out) = value.toInteger(); return;
    case VarType::Long: V_VT(out) = VT_I4; V_I4(out) = value.toLong(); return;
    case VarType::Double: V_VT(out) = VT_R8; V_R8(out) = value.toDouble(); return;
    case VarType::String: V_VT(out) = VT_BSTR; V_BSTR(out) = newBstr(value.toString()); return;
    case VarType::Object: V_VT(out) = VT_DISPATCH; V_DISPATCH(out) = dispatchOf(value.toObject()); return;
    case VarType::Array: {
      const Array& array = value.array();
      // The elements start out as VT_EMPTY, so if one conversion throws, destroying the array
      // clears the finished ones and passes over the rest. `out` also stays VT_EMPTY until the
      // array is complete.
      SAFEARRAY* safe = SafeArrayCreateVector(VT_VARIANT, array.lowerBound(), static_cast<ULONG>(array.size()));
      if (!safe) throw Error(ErrorCode::Overflow);
      void* data = nullptr;
      SafeArrayAccessData(safe, &data);
      auto* elements = static_cast<VARIANT*>(data);
      try {
        for (size_t i = 0; i < array.size(); ++i) toCom(array.elements()[i], &elements[i]);
      } catch (...) {
        // The lock has to go first, because SafeArrayDestroy refuses an array that is still
        // locked.
        SafeArrayUnaccessData(safe);
        SafeArrayDestroy(safe);
        throw;
      }
      SafeArrayUnaccessData(safe);
      V_VT(out) = VT_ARRAY | VT_VARIANT;
      V_ARRAY(out) = safe;
      return;
    }
  }
}

IDispatch* dispatchOf(const ObjectPtr& object) {
  if (!object) return nullptr;
  // Going through identity() finds the remote object even behind a wrapper that forwards it, so
  // the server gets its own pointer back. A local object gets a new ObjectDispatch on each call,
  // so comparing pointers does not show whether two of them serve the same object.
  if (auto* remote = dynamic_cast<DispatchClient*>(&object->identity())) {
    IDispatch* dispatch = remote->dispatch();
    dispatch->AddRef();
    return dispatch;
  }
  return new ObjectDispatch(object);
}

ObjectPtr objectOf(IUnknown* unknown) {
  if (!unknown) return nullptr;
  ObjectDispatch* own = nullptr;
  // ObjectDispatch answers this interface id with its IDispatch pointer, which is read here as an
  // ObjectDispatch pointer. That relies on both having the same address.
  if (SUCCEEDED(unknown->QueryInterface(ObjectDispatch::kIid, reinterpret_cast<void**>(&own)))) {
    ObjectPtr object = own->object();
    own->Release();
    return object;
  }
  IDispatch* dispatch = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
    throw Error(ErrorCode::TypeMismatch);
  // The client adds its own reference, so the one obtained from QueryInterface is given up
  // afterwards.
  auto object = std::make_shared<DispatchClient>(dispatch);
  dispatch->Release();
  return object;
}

}  // namespace automation::com
