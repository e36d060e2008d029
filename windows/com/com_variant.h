#pragma once

// The automation layer's values as the platform's VARIANTs and back. Arrays become one-dimensional
// SAFEARRAYs of VARIANTs (the only kind script engines index); objects become IDispatch pointers:
// an object that came from another process is handed back as the same pointer, one of this process
// is served by an ObjectDispatch.

#include <windows.h>
#include <oleauto.h>

#include "automation/object.h"

namespace automation::com {

// The value of `value`, looking through VT_BYREF. Arrays of any element kind with one dimension
// are read; more dimensions, and kinds with no counterpart (VT_UNKNOWN without IDispatch, records),
// raise TypeMismatch. A missing optional argument (VT_ERROR DISP_E_PARAMNOTFOUND) is Empty.
Variant fromCom(const VARIANT& value);
// Writes `value` into `out`, which must hold nothing the caller still owns; the caller clears it.
void toCom(const Variant& value, VARIANT* out);

// An IDispatch for `object` with a reference for the caller; nullptr for Nothing.
IDispatch* dispatchOf(const ObjectPtr& object);
// The object behind `unknown` (Nothing for null): this process's own object when it is served
// here, else a DispatchClient. Raises TypeMismatch when it has no IDispatch.
ObjectPtr objectOf(IUnknown* unknown);

}  // namespace automation::com
