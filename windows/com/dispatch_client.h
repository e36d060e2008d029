#pragma once

// An automation object of another module or process, reached through its IDispatch: names are
// resolved by GetIDsOfNames (remembered per name), calls made by Invoke, and a failure comes back as
// the error the server put in the EXCEPINFO, or the error its status stands for.

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <mutex>
#include <string>

#include "automation/object.h"

namespace automation::com {

class DispatchClient final : public Object {
 public:
  explicit DispatchClient(IDispatch* dispatch);  // takes a reference of its own
  ~DispatchClient() override;
  DispatchClient(const DispatchClient&) = delete;
  DispatchClient& operator=(const DispatchClient&) = delete;

  // Empty: the server names its members itself (idOf asks it).
  const TypeInfo& typeInfo() const override;
  std::optional<DispId> idOf(std::string_view name) const override;
  InvokeResult invoke(DispId id, InvokeKind kind, std::vector<Variant> args) noexcept override;

  IDispatch* dispatch() const { return dispatch_; }

 private:
  IDispatch* dispatch_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, DispId> ids_;  // by lower-case name
};

}  // namespace automation::com
