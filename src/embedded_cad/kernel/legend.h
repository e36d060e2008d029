#pragma once

// A legend drawn into a picture: a swatch of each colour and its words, in the top left corner.

#include <string>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/render.h"

namespace embedded_cad::kernel {

// Draws one line per entry, in capitals of a 5 x 7 pixel font at twice its size (letters A to Z,
// digits and spaces; anything else is left blank), each after a square of its colour. What does
// not fit in the picture is cut off.
void drawLegend(Picture& picture, const std::vector<std::pair<Rgb, std::string>>& entries);

}  // namespace embedded_cad::kernel
