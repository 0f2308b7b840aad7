/*
 * Holds the two colour tables, picks one through a file-local index whenever a slot is read, and
 * does the arithmetic for dimming and premultiplying colours. linear_multiply and
 * premultiplied_from_straight decode each colour channel to linear light, scale it and encode it
 * again, while byte_multiply scales the stored bytes directly. No chosen colour is cached here, so
 * a new index takes effect with the next palette_colour call.
 */
#include "gui/widgets/theme_palette.hpp"

#include <cmath>

#include "common/numeric.hpp"

namespace qlr {

// clang-format off
const ThemePalette AUREO{{
    rgba_hex(0x0a0806ff), rgba_hex(0x0f0b07ff), rgba_hex(0x19140cff), rgba_hex(0x241e12ff),
    rgba_hex(0xc9a55aff), rgba_hex(0xf0d493ff), rgba_hex(0x7c6538ff), rgba_hex(0x5fd6e0ff),
    rgba_hex(0xff7a29ff), rgba_hex(0x9b5fe0ff), rgba_hex(0xffd240ff), rgba_hex(0xe04040ff),
    rgba_hex(0xff963cff), rgba_hex(0xe7ddc6ff), rgba_hex(0x9a8e70ff), rgba_hex(0x342a18ff),
}};

const ThemePalette NAVY{{
    rgba_hex(0x080c12ff), rgba_hex(0x0b1018ff), rgba_hex(0x0f151fff), rgba_hex(0x151d2aff),
    rgba_hex(0xcba85cff), rgba_hex(0xffe096ff), rgba_hex(0xa8804eff), rgba_hex(0x35e0d0ff),
    rgba_hex(0xff7a29ff), rgba_hex(0x9b5fe0ff), rgba_hex(0xffd240ff), rgba_hex(0xe04040ff),
    rgba_hex(0xff963cff), rgba_hex(0xd8d4c6ff), rgba_hex(0x76808eff), rgba_hex(0x403c30ff),
}};
// clang-format on

namespace {
// Only the GUI thread touches it: a plain byte.
uint8_t g_theme_index = 0;
}  // namespace

Rgba8 palette_colour(int slot) {
  const ThemePalette& p = g_theme_index == 1 ? NAVY : AUREO;
  // The mask keeps the index inside the table: 16 reads slot 0 and -1 reads slot 15.
  return p.slots[static_cast<size_t>(slot) & 15];
}

void set_theme_index(uint8_t index) { g_theme_index = index; }
uint8_t theme_index() { return g_theme_index; }

// The constants already include the division by 255: 3294.6 is 12.92 × 255, the slope of the
// curve's straight part.
float linear_from_srgb(uint8_t v) {
  if (v <= 10) return static_cast<float>(v) / 3294.6f;
  return std::pow((static_cast<float>(v) + 14.025f) / 269.025f, 2.4f);
}

// The added 0.5 makes the final truncation round to nearest. Not-a-number fails the first test and
// gives 0.
uint8_t srgb_from_linear(float l) {
  float v;
  if (!(l > 0.0f)) {
    return 0;
  } else if (l <= 0.0031308f) {
    v = 3294.6f * l + 0.5f;
  } else if (l <= 1.0f) {
    v = 269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f;
  } else {
    return 255;
  }
  return static_cast<uint8_t>(saturating_cast<int>(safe_clamp(v, 0.0f, 255.0f)));
}

// Alpha is not gamma-encoded, so it is scaled as stored: opaque white times 0.5 becomes 188, 188,
// 188 with alpha 128.
Rgba8 linear_multiply(Rgba8 c, float factor) {
  const auto alpha = saturating_cast<int>(safe_clamp(static_cast<float>(c.a) * factor + 0.5f, 0.0f, 255.0f));
  return {srgb_from_linear(linear_from_srgb(c.r) * factor), srgb_from_linear(linear_from_srgb(c.g) * factor),
          srgb_from_linear(linear_from_srgb(c.b) * factor), static_cast<uint8_t>(alpha)};
}

Rgba8 byte_multiply(Rgba8 c, float factor) {
  const auto scale = [factor](uint8_t v) {
    return static_cast<uint8_t>(saturating_cast<int>(safe_clamp(static_cast<float>(v) * factor + 0.5f, 0.0f, 255.0f)));
  };
  return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

Rgba8 premultiplied_from_straight(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Returning early spares an opaque colour the decode and encode round trip.
  if (a == 255) return {r, g, b, a};
  const float k = static_cast<float>(a) / 255.0f;
  return {srgb_from_linear(linear_from_srgb(r) * k), srgb_from_linear(linear_from_srgb(g) * k),
          srgb_from_linear(linear_from_srgb(b) * k), a};
}

}  // namespace qlr
