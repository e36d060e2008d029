// The platform back end's conversions on their own, without a server: automation values through
// VARIANT and back, the VARIANTs script engines and C++ callers pass, and the kinds refused.

#include <string>

#include "automation/error.h"
#include "com_variant.h"
#include "enumerator.h"
#include "host_support.h"

namespace {

using automation::Array;
using automation::Variant;

VARIANT typedArray(VARTYPE type, LONG lowerBound, std::initializer_list<double> values) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), lowerBound};
  SAFEARRAY* array = SafeArrayCreate(type, 1, &bound);
  LONG i = lowerBound;
  for (double value : values) {
    VARIANT element = host::number(value);
    VariantChangeType(&element, &element, 0, type);
    SafeArrayPutElement(array, &i, &V_I4(&element));
    ++i;
  }
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ARRAY | type;
  V_ARRAY(&v) = array;
  return v;
}

// The Variant a VARIANT gives, or the error it raises as "!0x...".
std::string read(const VARIANT& value) {
  try {
    return automation::com::fromCom(value).debugText();
  } catch (const automation::Error& error) {
    std::string refused("!");
    refused += error.info().hresultText();
    return refused;
  }
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  host::Checks checks;

  // Every kind there and back: the same kind and value.
  const Variant values[] = {
      Variant(), Variant::null(), Variant(true), Variant(int16_t{-7}), Variant(int32_t{70000}), Variant(2.5),
      Variant("\xC3\x98 6 mm \"quoted\""), Variant(Array(0, {Variant(1.0), Variant("a"), Variant()})),
      Variant(Array(1, {Variant(Array(0, {Variant(int16_t{3})}))})), Variant(Array(0, {})), Variant::nothing()};
  for (const Variant& value : values) {
    VARIANT com;
    automation::com::toCom(value, &com);
    std::string what("round trip of ");
    what += value.debugText();
    checks.expect(read(com) == value.debugText(), what, read(com));
    VariantClear(&com);
  }

  // What callers hand in: by reference, typed arrays with their own lower bound, other number kinds.
  VARIANT inner = host::number(4.5);
  VARIANT byRef;
  VariantInit(&byRef);
  V_VT(&byRef) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&byRef) = &inner;
  VARIANT currency;
  VariantInit(&currency);
  V_VT(&currency) = VT_CY;
  V_CY(&currency).int64 = 12345;  // 1.2345
  VARIANT missing;
  VariantInit(&missing);
  V_VT(&missing) = VT_ERROR;
  V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
  VARIANT otherError = missing;
  V_ERROR(&otherError) = E_FAIL;
  VARIANT typed = typedArray(VT_R8, 1, {1.5, 2.5});
  VARIANT longs = typedArray(VT_I4, 0, {7, 8});
  SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
  VARIANT twoDimensions;
  VariantInit(&twoDimensions);
  V_VT(&twoDimensions) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&twoDimensions) = SafeArrayCreate(VT_VARIANT, 2, square);

  const struct {
    const char* what;
    const VARIANT* value;
    std::string expected;
  } cases[] = {
      {"a variant by reference", &byRef, Variant(4.5).debugText()},
      {"currency as a number", &currency, Variant(1.2345).debugText()},
      {"a missing optional argument", &missing, Variant().debugText()},
      {"an error value", &otherError, "!0x800A000D"},
      {"doubles from index 1", &typed, Variant(Array(1, {Variant(1.5), Variant(2.5)})).debugText()},
      {"longs", &longs, Variant(Array(0, {Variant(int32_t{7}), Variant(int32_t{8})})).debugText()},
      {"two dimensions", &twoDimensions, "!0x800A000D"},
  };
  for (const auto& c : cases) checks.expect(read(*c.value) == c.expected, c.what, read(*c.value));

  // A collection's members through an enumerator and back; a clone keeps its own place.
  const Array members(0, {Variant(int16_t{1}), Variant("two"), Variant(3.0)});
  IEnumVARIANT* enumerator = automation::com::newEnumerator(members);
  enumerator->Skip(1);
  IEnumVARIANT* clone = nullptr;
  enumerator->Clone(&clone);
  enumerator->Reset();
  checks.expect(Variant(automation::com::membersOf(enumerator)) == Variant(members),
                "an enumerator gives every member after a reset");
  checks.expect(Variant(automation::com::membersOf(clone)) == Variant(Array(0, {Variant("two"), Variant(3.0)})),
                "a clone goes on from where it was made");
  enumerator->Release();
  clone->Release();

  const int exitCode = checks.finish();
  CoUninitialize();
  return exitCode;
}
