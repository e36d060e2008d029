#pragma once

// What the object model and the host API share: the identifiers the application registers under and
// the signature of the Update observer. Small on purpose, so the object model needs nothing else of
// the host side.

#include <functional>
#include <string>
#include <string_view>

namespace embedded_cad {

class Document;

namespace host {

// The programmatic identifier the application is created and found under.
inline constexpr std::string_view kProgId = "AutoCAD.Application";
// Its class identifier. Fixed: registrations in the process registry refer to it.
inline constexpr std::string_view kClassId = "{7D3C25A1-4B8E-4F0C-9A61-2E5D0B7C9F13}";

// Called synchronously by every successful `Update` call on an entity of a drawing of the application
// it is set on, with the drawing and the entity's handle, after the entity was "redrawn" (nothing
// geometric changes). An exception it throws becomes the failure of that `Update` call. An empty
// function stops observing.
using UpdateObserver = std::function<void(Document& document, const std::string& handle)>;

}  // namespace host
}  // namespace embedded_cad
