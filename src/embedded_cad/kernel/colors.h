#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace embedded_cad::kernel {

// A colour as 8-bit red, green and blue channels (0..255 each, sRGB as files and screens take
// them).
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What index 7 ("white/black", and BYLAYER/BYBLOCK, whose layer 0 is colour 7) is drawn and
// exported as. Index 7 means "contrast with the background"; our pictures have a light background,
// and a white solid would vanish against it and against the white background of most viewers, so it
// is shown light grey.
inline constexpr Rgb kDisplayWhite{200, 200, 200};

// The colour of an entity, as the CAD variable "CECOLOR" takes it: BYLAYER, BYBLOCK, an index of
// the 255-entry colour index, or a true colour. Default: BYLAYER.
class Color {
 public:
  enum class Kind { ByLayer, ByBlock, Index, True };

  Color() = default;

  // Parses "BYLAYER", "BYBLOCK" (any case), "1" to "255" (decimal digits, no sign, no leading zero)
  // or "RGB:r,g,b" ("RGB" in any case; each channel 0..255 without leading zeros; spaces are
  // allowed after the commas and nowhere else). Raises KernelError("Invalid input") for anything
  // else.
  static Color parse(std::string_view text);

  static Color byLayer() { return Color(); }
  static Color byBlock();
  // index: 1..255; raises KernelError("Invalid input") outside.
  static Color fromIndex(int index);
  static Color fromRgb(Rgb rgb);

  Kind kind() const { return kind_; }
  // The colour index (1..255) for Kind::Index, 0 otherwise.
  int index() const { return kind_ == Kind::Index ? index_ : 0; }

  // The canonical text, which parse() reads back: "BYLAYER", "BYBLOCK", "1", "RGB:10,20,30".
  std::string text() const;

  // The colour exports and pictures use: the index colour (indexToRgb), the true colour as given,
  // and kDisplayWhite for index 7, BYLAYER and BYBLOCK (no layers or blocks here: everything is on
  // layer 0).
  Rgb displayRgb() const;

  friend bool operator==(const Color&, const Color&) = default;

 private:
  Kind kind_ = Kind::ByLayer;
  int index_ = 0;  // Kind::Index only
  Rgb rgb_;        // Kind::True only
};

// The colour of an index of the classic CAD colour index: 1 red, 2 yellow, 3 green, 4 cyan, 5 blue,
// 6 magenta, 7 white, 8 dark grey (128), 9 light grey (192); 10..249 a wheel of 24 hues 15° apart
// (hue (index / 10 - 1) × 15°), each in five values 1, 0.8, 0.6, 0.5, 0.3 (index % 10 = 0|1, 2|3,
// ... 8|9), saturation 1 for even and 0.5 for odd indexes; 250..255 greys from 20 % to 100 % in
// equal steps. Raises KernelError("Invalid input") outside 1..255.
Rgb indexToRgb(int index);

}  // namespace embedded_cad::kernel
