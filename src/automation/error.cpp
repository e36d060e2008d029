/*
 * Turns failure codes into values that pair a number with a text. Raising by ErrorCode looks the
 * text up through describe, while a CAD failure brings its own words under one fixed code. Both
 * end up in the same ErrorInfo, so a handler reads them alike.
 */
#include "automation/error.h"

#include <cstdio>
#include <utility>

namespace automation {

std::string ErrorInfo::hresultText() const {
  char text[16];
  // Prefix, eight zero-padded digits and terminator take 11 of the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hresult));
  return text;
}

std::string describe(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidArgument: return "Invalid procedure call or argument";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::SubscriptOutOfRange: return "Subscript out of range";
    case ErrorCode::DivisionByZero: return "Division by zero";
    case ErrorCode::TypeMismatch: return "Type mismatch";
    case ErrorCode::ObjectNotSet: return "Object variable or With block variable not set";
    case ErrorCode::InvalidUseOfNull: return "Invalid use of Null";
    case ErrorCode::CannotCreateObject: return "ActiveX component can't create object";
    case ErrorCode::NoSuchMember: return "Object doesn't support this property or method";
    case ErrorCode::WrongArgumentCount:
      return "Wrong number of arguments or invalid property assignment";
    case ErrorCode::OperationUnavailable: return "Operation unavailable";
    case ErrorCode::CadFailure: return "";
  }
  // Reached by a value outside the enumeration, such as one cast from a raw number.
  return "";
}

Error::Error(ErrorCode code) : info_{static_cast<uint32_t>(code), describe(code)} {}

Error::Error(uint32_t hresult, std::string description)
    : info_{hresult, std::move(description)} {}

Error::Error(ErrorInfo info) : info_(std::move(info)) {}

Error cadFailure(std::string words) {
  // The ErrorCode constructor would leave the description empty for this code.
  return Error(static_cast<uint32_t>(ErrorCode::CadFailure), std::move(words));
}

}  // namespace automation
