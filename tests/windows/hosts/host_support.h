#pragma once

// What the two C++ test hosts share: checks that count and print, late-bound calls by name, and
// VARIANT helpers. Each host ends with the line "N passed, N failed" the test requires.

#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

struct Checks {
  int passed = 0, failed = 0;
  void expect(bool ok, const std::string& what, const std::string& detail = "") {
    (ok ? passed : failed) += 1;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  }
  void expectNear(double value, double expected, double relative, const std::string& what) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%.12g, expected %.12g", value, expected);
    expect(std::fabs(value - expected) <= relative * std::fabs(expected), what, detail);
  }
  int finish() {
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
  }
};

inline std::string narrow(const OLECHAR* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

inline std::string hex(long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

inline VARIANT number(double value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_R8;
  V_R8(&v) = value;
  return v;
}

inline VARIANT text(const wchar_t* value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(value);
  return v;
}

inline VARIANT object(IDispatch* value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = value;
  value->AddRef();
  return v;
}

// A point or coordinate list as the component takes it: a SAFEARRAY of VARIANT doubles.
inline VARIANT point(std::initializer_list<double> values) {
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
  LONG i = 0;
  for (double value : values) {
    VARIANT element = number(value);
    SafeArrayPutElement(array, &i, &element);
    ++i;
  }
  V_VT(&v) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&v) = array;
  return v;
}

// The outcome of a late-bound call.
struct Call {
  HRESULT status = S_OK;
  VARIANT result{};
  long code = 0;            // EXCEPINFO's scode when status is DISP_E_EXCEPTION
  std::string description;  // and its description
};

// Calls member `name` of `target` by IDispatch alone: GetIDsOfNames, then Invoke with `flags`.
// Takes the arguments (in call order) and clears them.
inline Call invoke(IDispatch* target, const wchar_t* name, WORD flags, std::vector<VARIANT> args = {}) {
  Call call;
  VariantInit(&call.result);
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  call.status = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (SUCCEEDED(call.status)) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags & DISPATCH_PROPERTYPUT) params.rgdispidNamedArgs = &put, params.cNamedArgs = 1;
    EXCEPINFO exception{};
    UINT argumentError = 0;
    call.status = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                 (flags & DISPATCH_PROPERTYPUT) ? nullptr : &call.result, &exception, &argumentError);
    if (call.status == DISP_E_EXCEPTION) {
      call.code = exception.scode;
      call.description = narrow(exception.bstrDescription);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrHelpFile);
    }
  }
  for (VARIANT& arg : args) VariantClear(&arg);
  return call;
}

inline Call method(IDispatch* target, const wchar_t* name, std::vector<VARIANT> args = {}) {
  return invoke(target, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}

// A property value as a double (0 when the call failed or the value is no number).
inline double numberOf(const VARIANT& value) {
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_R8))) return 0;
  return V_R8(&converted);
}

// The n-th solid of the drawing's group PART, late-bound from the CAD application.
inline IDispatch* partSolid(IDispatch* cad, int index) {
  Call document = method(cad, L"ActiveDocument");
  if (FAILED(document.status)) return nullptr;
  Call groups = method(V_DISPATCH(&document.result), L"Groups");
  VariantClear(&document.result);
  if (FAILED(groups.status)) return nullptr;
  Call part = method(V_DISPATCH(&groups.result), L"Item", {text(L"PART")});
  VariantClear(&groups.result);
  if (FAILED(part.status)) return nullptr;
  VARIANT i;
  VariantInit(&i);
  V_VT(&i) = VT_I2;
  V_I2(&i) = static_cast<SHORT>(index);
  Call solid = method(V_DISPATCH(&part.result), L"Item", {i});
  VariantClear(&part.result);
  if (FAILED(solid.status) || V_VT(&solid.result) != VT_DISPATCH) return nullptr;
  return V_DISPATCH(&solid.result);  // the caller releases it
}

// The running CAD application, created through its ProgID as a script would.
inline IDispatch* startCad() {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"AutoCAD.Application", &clsid))) return nullptr;
  IDispatch* cad = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&cad))))
    return nullptr;
  return cad;
}

// Lets go of the component, quits the CAD, prints the closing line; the host's exit code.
inline int finish(Checks& checks, IUnknown* component, IDispatch* cad) {
  component->Release();
  method(cad, L"Quit");
  cad->Release();
  const int exitCode = checks.finish();
  CoUninitialize();
  return exitCode;
}

// The slot of examples/slot.zelmo, 80 long, 6 wide, 5 deep, cut from a 100 x 60 x 20 block:
// 120000 - (80 * 6 + pi * 3^2) * 5.
inline const double kSlotPartVolume = 120000.0 - (80.0 * 6.0 + std::numbers::pi * 9.0) * 5.0;

}  // namespace host
