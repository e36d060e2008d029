#pragma once

// Half-sections of a drawing's solids for the picture and the viewer: the plane a section takes
// and the picture of the solids cut by it. Display only: the drawing is left as it is, so the
// report, STEP and STL keep the whole part. Host side, with the conventions of host.h.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_cad/kernel/section.h"

namespace embedded_cad {
class Document;

namespace host {

using kernel::SectionPlane;

// A plane as a user names it: normal to `axis` (0 x, 1 y, 2 z), at the coordinate `at`, or without
// one through the centre of the box of the solids it cuts.
struct SectionChoice {
  int axis = 2;
  std::optional<double> at;
};

// The plane of `choice` for the visible solids of `document` but the one of handle `except` (the
// tool, which is drawn whole), its half facing the picture's camera taken away
// (kernel::sideFacingCamera). None when there is no such solid.
std::optional<SectionPlane> sectionPlane(const Document& document, const SectionChoice& choice,
                                         std::string_view except = {});

// Whether group "PART" holds solids and every one is a solid of revolution about the X axis, as a
// turned part is (kernel::revolvedAboutX). False without such a group.
bool partRevolvedAboutX(const Document& document);

// As host::renderPng, with every visible solid but `except` cut by `plane` (kernel::halfSection) and
// its cut faces drawn in kernel::kSectionColor. A solid that cannot be sectioned is drawn whole;
// the returned messages say which and why ("solid 22: ..."), none when every one was cut. Raises as
// host::renderPng.
std::vector<std::string> renderSectionPng(const Document& document, const std::filesystem::path& path,
                                          int width, int height, const SectionPlane& plane,
                                          std::string_view except = {});

}  // namespace host
}  // namespace embedded_cad
