#pragma once

// Random late-bound calls for the fuzz targets: from the fuzzer's bytes, a member of an object in a
// pool (found through its type information), arguments of any kind, count, length and bound, and
// the call through the object's dispatch entry point. Objects a call returns join the pool, so a
// sequence of calls reaches what earlier ones made, erased entities included.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "automation/object.h"

namespace fuzzing {

struct RandomCall {
  automation::ObjectPtr target;
  const automation::MemberInfo* member = nullptr;
  std::vector<automation::Variant> args;
  automation::InvokeResult result;
  std::string text() const;  // "Name(arg, ...)" for a failure message
};

class RandomCalls {
 public:
  explicit RandomCalls(FuzzedDataProvider& data) : data_(data) {}

  void addObject(const automation::ObjectPtr& object);
  const std::vector<automation::ObjectPtr>& pool() const { return pool_; }

  // A call of a member of an object of the pool, already made. False when the pool is empty.
  bool next(RandomCall& call);

  // A value of any kind; `type` ("Double", "Integer", "Variant", an object type...) makes the kinds
  // it takes likelier. Nesting stops at `depth` 0.
  automation::Variant value(const std::string& type, int depth = 3);
  double number();

 private:
  void keepObjects(const automation::Variant& value, int depth);

  FuzzedDataProvider& data_;
  std::vector<automation::ObjectPtr> pool_;
};

}  // namespace fuzzing
