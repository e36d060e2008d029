/*
 * Turns colour text into a Color and back, and works out the RGB value that a colour is shown
 * with. Parsing consumes a string_view from the front: takeByte reads one number and drops it, and
 * parse checks the separators and that nothing is left over. The factories set the kind and just
 * the field that belongs to it. For display, an index goes through a small table, a grey ramp or
 * an HSV wheel, which share one rounding step to 8 bits. Bad text and out-of-range indexes end in
 * the same KernelError.
 */
#include "embedded_cad/kernel/colors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>

#include "embedded_cad/kernel/kernel_error.h"

namespace embedded_cad::kernel {

namespace {

[[noreturn]] void invalidInput() { throw KernelError("Invalid input"); }

// Only `text` is upper-cased, so `word` must be given in capitals or its letters never match.
bool equalsNoCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // toupper is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes; hence the cast.
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

// Reads a decimal number 0..255 at the front of `text` and drops it from there; empty when there is
// none, it has a leading zero ("07"), or it is out of range.
std::optional<int> takeByte(std::string_view& text) {
  std::size_t digits = 0;
  // Counting goes on to a fourth digit so that "1234" is refused here rather than read as 123 with
  // "4" left behind.
  while (digits < text.size() && digits < 4 &&
         std::isdigit(static_cast<unsigned char>(text[digits])))
    ++digits;
  if (digits == 0 || digits > 3 || (digits > 1 && text[0] == '0')) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
  if (value > 255) return std::nullopt;
  // Reached only on success: a refused number leaves `text` as it was.
  text.remove_prefix(digits);
  return value;
}

std::uint8_t channel(double fraction) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0));
}

// Hue in degrees, saturation and value in 0..1.
Rgb fromHsv(double hue, double saturation, double value) {
  const double chroma = value * saturation;
  const double sector = hue / 60.0;
  // The second-largest channel rises and falls linearly across each pair of sectors: hue 30 gives
  // sector 0.5 and half the chroma, hue 60 the full chroma.
  const double second = chroma * (1.0 - std::fabs(std::fmod(sector, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(sector) % 6) {
    case 0:
      r = chroma, g = second;
      break;
    case 1:
      r = second, g = chroma;
      break;
    case 2:
      g = chroma, b = second;
      break;
    case 3:
      g = second, b = chroma;
      break;
    case 4:
      r = second, b = chroma;
      break;
    default:
      r = chroma, b = second;
      break;
  }
  // Added to all three channels, this lifts the largest one to exactly `value`.
  const double grey = value - chroma;
  return {channel(r + grey), channel(g + grey), channel(b + grey)};
}

}  // namespace

Color Color::parse(std::string_view text) {
  if (equalsNoCase(text, "BYLAYER")) return byLayer();
  if (equalsNoCase(text, "BYBLOCK")) return byBlock();
  // A bare "RGB:" fails the size test and is refused further down, as it doesn't start with a
  // digit.
  if (text.size() > 4 && equalsNoCase(text.substr(0, 4), "RGB:")) {
    std::string_view rest = text.substr(4);
    std::array<std::uint8_t, 3> channels{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (i > 0) {
        if (rest.empty() || rest.front() != ',') invalidInput();
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      }
      const std::optional<int> value = takeByte(rest);
      if (!value) invalidInput();
      channels[i] = static_cast<std::uint8_t>(*value);
    }
    if (!rest.empty()) invalidInput();
    return fromRgb({channels[0], channels[1], channels[2]});
  }
  std::string_view rest = text;
  const std::optional<int> index = takeByte(rest);
  if (!index || !rest.empty() || *index == 0) invalidInput();
  return fromIndex(*index);
}

Color Color::byBlock() {
  // Fields the kind doesn't use keep their defaults, since the defaulted == compares them too.
  Color color;
  color.kind_ = Kind::ByBlock;
  return color;
}

Color Color::fromIndex(int index) {
  if (index < 1 || index > 255) invalidInput();
  Color color;
  color.kind_ = Kind::Index;
  color.index_ = index;
  return color;
}

Color Color::fromRgb(Rgb rgb) {
  Color color;
  color.kind_ = Kind::True;
  color.rgb_ = rgb;
  return color;
}

std::string Color::text() const {
  switch (kind_) {
    case Kind::ByLayer:
      return "BYLAYER";
    case Kind::ByBlock:
      return "BYBLOCK";
    case Kind::Index:
      return std::to_string(index_);
    case Kind::True:
      return "RGB:" + std::to_string(rgb_.r) + "," + std::to_string(rgb_.g) + "," +
             std::to_string(rgb_.b);
  }
  return {};
}

Rgb Color::displayRgb() const {
  switch (kind_) {
    case Kind::ByLayer:
    case Kind::ByBlock:
      return kDisplayWhite;
    case Kind::Index:
      // indexToRgb(7) is pure white, so the display colour has to be substituted before the
      // lookup.
      return index_ == 7 ? kDisplayWhite : indexToRgb(index_);
    case Kind::True:
      return rgb_;
  }
  return kDisplayWhite;
}

Rgb indexToRgb(int index) {
  // The first nine are named colours, not points of the wheel.
  static constexpr std::array<Rgb, 10> kNamed{{{0, 0, 0},
                                               {255, 0, 0},
                                               {255, 255, 0},
                                               {0, 255, 0},
                                               {0, 255, 255},
                                               {0, 0, 255},
                                               {255, 0, 255},
                                               {255, 255, 255},
                                               {128, 128, 128},
                                               {192, 192, 192}}};
  // Must come before the table lookup, which has no bounds check of its own; entry 0 just lets the
  // index be used directly.
  if (index < 1 || index > 255) invalidInput();
  if (index < 10) return kNamed[index];
  if (index >= 250) {
    // 250 gives 0.2, so 51; 255 gives 1.0, so 255.
    const std::uint8_t grey = channel(0.2 + 0.16 * (index - 250));
    return {grey, grey, grey};
  }
  static constexpr std::array<double, 5> kValues{1.0, 0.8, 0.6, 0.5, 0.3};
  // Integer division gives ten neighbouring indexes one hue: 10 to 19 have hue 0, 240 to 249 have
  // 345. Index 31 has hue 30, value 1 and saturation 0.5, which comes out as 255, 191, 128.
  const double hue = (index / 10 - 1) * 15.0;
  const double value = kValues[(index % 10) / 2];
  const double saturation = index % 2 == 0 ? 1.0 : 0.5;
  return fromHsv(hue, saturation, value);
}

}  // namespace embedded_cad::kernel
