#pragma once
// The theme palette: the 16 colours every widget paints with, addressed by slot. Two built-in tables,
// AUREO (warm black and gold) and NAVY (blue-black with the same golds and accents); a process-wide
// theme index picks one at the moment a widget paints, so a change of theme shows on the next pass.
//
// Colours are 8-bit sRGB bytes in premultiplied form, as the painter draws them. Dimming or brightening
// a colour happens in linear light (linear_multiply).

#include <array>
#include <cstdint>

#include "framework/editor/gui_context.hpp"

using ImU32 = unsigned int;

namespace qlr {

/// Four bytes red, green, blue, alpha; sRGB-encoded, premultiplied.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
  /// The colour as the toolkit's packed vertex colour.
  ImU32 packed() const {
    return static_cast<ImU32>(r) | static_cast<ImU32>(g) << 8 | static_cast<ImU32>(b) << 16 |
           static_cast<ImU32>(a) << 24;
  }
};

/// Colour from 0xRRGGBBAA.
constexpr Rgba8 rgba_hex(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

struct ThemePalette {
  std::array<Rgba8, 16> slots;
};

extern const ThemePalette AUREO;
extern const ThemePalette NAVY;

/// The colour of a slot (0..15) of the active palette. [GUI thread]
Rgba8 palette_colour(int slot);
/// Selects the palette: 1 is NAVY, every other value AUREO. [GUI thread]
void set_theme_index(uint8_t index);
uint8_t theme_index();

/// sRGB byte → linear light, and back (rounded, clamped to 0..255).
float linear_from_srgb(uint8_t v);
uint8_t srgb_from_linear(float l);
/// The colour with red, green, blue and alpha multiplied by factor in linear light.
Rgba8 linear_multiply(Rgba8 colour, float factor);
/// The colour with each of its four bytes multiplied by factor as stored (rounded, clamped to 0..255).
Rgba8 byte_multiply(Rgba8 colour, float factor);
/// A colour given with straight alpha, premultiplied in linear light.
Rgba8 premultiplied_from_straight(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace qlr
