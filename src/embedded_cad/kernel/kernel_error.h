#pragma once

#include <Standard_Failure.hxx>

#include <stdexcept>
#include <string>
#include <utility>

namespace embedded_cad::kernel {

// A failure of a geometric operation. Its message is the CAD application's own words and becomes the
// description of the CAD failure error that the automation side reports ("No closed loop", ...).
class KernelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `operation`, turning every Open CASCADE exception into a KernelError that says what failed.
// Standard_Failure does not derive from std::exception, so it is caught by name.
template <class Operation>
auto guarded(const char* what, Operation&& operation) -> decltype(operation()) {
  try {
    return std::forward<Operation>(operation)();
  } catch (const KernelError&) {
    throw;
  } catch (const Standard_Failure& failure) {
    const char* message = failure.GetMessageString();
    throw KernelError(std::string("Modeling operation failed: ") + what +
                      (message && *message ? std::string(": ") + message : std::string()));
  } catch (const std::exception& failure) {
    throw KernelError(std::string("Modeling operation failed: ") + what + ": " + failure.what());
  }
}

}  // namespace embedded_cad::kernel
