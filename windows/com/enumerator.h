#pragma once

// A collection's members as the platform enumerates them: an IEnumVARIANT over a copy of them, what
// a server hands out for DISPID_NEWENUM (For Each in a script), and the reading of one back into an
// Array on the client's side.

#include <windows.h>
#include <oleauto.h>

#include "automation/object.h"

namespace automation::com {

// A new enumerator over `members`, with one reference for the caller.
IEnumVARIANT* newEnumerator(const Array& members);
// Every member an enumerator gives, from where it stands, as an Array with lower bound 0.
Array membersOf(IEnumVARIANT* enumerator);

}  // namespace automation::com
