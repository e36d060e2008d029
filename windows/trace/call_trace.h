#pragma once

// A record of the calls made into an object model: every call on a wrapped object, with its
// arguments and its result or error, one line each, in the order they happen. Objects the wrapped
// ones return (also inside arrays) come back wrapped; objects passed back reach the model as they
// are, which looks through wrappers (Object::identity()). The CAD server keeps one around each
// application it serves and the Linux trace host one around the embedded CAD, so the two builds'
// records of the same run can be compared line by line.
//
// A line reads `CadModelSpace.AddBox([50, 30, -10], 100, 60, 20) = Cad3dSolid#2A`: Integers as they are,
// Longs with '&', Doubles as the shortest text that reads back to them, texts quoted, arrays in brackets, objects by their type
// and, for entities, their handle; a failure reads `... ! 0x80200000 Invalid input`.

#include <cstdio>
#include <memory>
#include <string>

#include "automation/object.h"

namespace call_trace {

class CallTrace {
 public:
  CallTrace();
  ~CallTrace();
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;

  // Starts writing to `path` (replacing it), or stops for "". Raises automation::Error (a CAD failure)
  // when the file cannot be opened.
  void recordTo(const std::string& path);

  automation::ObjectPtr wrap(automation::ObjectPtr target);
  automation::Variant wrap(automation::Variant value);

  // A value as the trace writes it.
  static std::string text(const automation::Variant& value);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace call_trace
