#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace automation {

// The automation errors this layer raises, with the hresult values automation hosts know them by.
enum class ErrorCode : uint32_t {
  InvalidArgument = 0x800A0005,
  Overflow = 0x800A0006,
  SubscriptOutOfRange = 0x800A0009,
  DivisionByZero = 0x800A000B,
  TypeMismatch = 0x800A000D,
  ObjectNotSet = 0x800A005B,
  InvalidUseOfNull = 0x800A005E,
  CannotCreateObject = 0x800A01AD,
  NoSuchMember = 0x800A01B6,
  WrongArgumentCount = 0x800A01C2,
  OperationUnavailable = 0x800401E3,  // no running object is registered under the identifier
  CadFailure = 0x80200000,            // first of the range servers use for their own failures
};

// An automation error as a value: what crosses a dispatch call.
struct ErrorInfo {
  uint32_t hresult = 0;
  std::string description;

  // "0x800A0009": the form reports and messages use.
  std::string hresultText() const;
  bool operator==(const ErrorInfo&) const = default;
};

// The standard description of a code ("Subscript out of range", ...); empty for CadFailure.
std::string describe(ErrorCode code);

// The one exception type that carries an automation error inside a component, up to the dispatch
// boundary, where it is returned as an ErrorInfo.
class Error : public std::exception {
 public:
  explicit Error(ErrorCode code);  // with the standard description of the code
  Error(uint32_t hresult, std::string description);
  explicit Error(ErrorInfo info);

  uint32_t hresult() const { return info_.hresult; }
  const std::string& description() const { return info_.description; }
  const ErrorInfo& info() const { return info_; }
  bool is(ErrorCode code) const { return info_.hresult == static_cast<uint32_t>(code); }
  const char* what() const noexcept override { return info_.description.c_str(); }

 private:
  ErrorInfo info_;
};

// A failure reported by a CAD application in its own words ("No closed loop", "Object was erased").
Error cadFailure(std::string words);

}  // namespace automation
