#pragma once

// Automation errors across the platform's calls: an ErrorInfo becomes the EXCEPINFO of an Invoke or
// the thread's error object (SetErrorInfo, read back through ISupportErrorInfo), and the status codes
// the platform's dispatch machinery returns by itself become the errors this layer raises for the
// same faults, with the same codes and words.

#include <windows.h>
#include <oleauto.h>

#include "automation/error.h"

namespace automation::com {

// The error a failed dispatch status stands for: a wrong argument count, a type mismatch, an
// overflow or an unknown member as automation::ErrorCode has them, any other status as itself.
ErrorInfo errorOfStatus(HRESULT status);
// Whether the platform's dispatch machinery reports `status` itself, before a member runs.
bool isDispatchStatus(HRESULT status);

// Fills `exception` with `error` from `source` ("Zelmo.Zelmo3"); a null `exception` is left alone.
void fillException(const ErrorInfo& error, const char* source, EXCEPINFO* exception);
// The error an EXCEPINFO carries; frees its strings.
ErrorInfo takeException(EXCEPINFO& exception);

// Sets the thread's error object to `error` for interface `iid` and returns its hresult.
HRESULT raise(const ErrorInfo& error, const char* source, REFIID iid);

}  // namespace automation::com
