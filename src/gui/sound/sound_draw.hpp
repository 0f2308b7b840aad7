#pragma once
// Small helpers the sound panels share: palette colours at a factor, the byte blend of two colours,
// fixed-decimal number text, and text whose vertices are turned a quarter turn. [main-thread] where
// they draw; the text and colour rules are pure.

#include <imgui.h>
#include <imgui_internal.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "common/numeric.hpp"
#include "gui/sound/sound_text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::sound {

/// Palette slot n at factor f in linear light (alpha included).
inline Rgba8 slot_at(int slot, float factor) { return linear_multiply(palette_colour(slot), factor); }
inline ImU32 slot_u32(int slot, float factor = 1.0f) { return slot_at(slot, factor).packed(); }

/// The per-byte mix (1 − t)·a + t·b of two 8-bit colours.
inline Rgba8 blend_toward(Rgba8 a, Rgba8 b, float t) {
  auto mix = [t](uint8_t x, uint8_t y) {
    return saturating_cast<uint8_t>(std::round((1.0f - t) * static_cast<float>(x) + t * static_cast<float>(y)));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

/// The readouts' fixed decimals without a sign on a value that rounds to zero ("-0.001" at 2 gives
/// "0.00"); correctly rounded ("999.996" at 2 gives "1000.00"). Non-finite values give "—".
inline std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) return "\u2014";
  std::string out = qlr::fixed_text(value, decimals);
  if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

/// Turns the vertices added to the list since `first_vertex` a quarter turn counter-clockwise around
/// pivot, so that text drawn left to right reads upwards.
inline void rotate_quarter_ccw(ImDrawList& dl, int first_vertex, ImVec2 pivot) {
  for (int i = first_vertex; i < dl.VtxBuffer.Size; ++i) {
    ImVec2& p = dl.VtxBuffer[i].pos;
    const float dx = p.x - pivot.x, dy = p.y - pivot.y;
    p = ImVec2(pivot.x + dy, pivot.y - dx);
  }
}

}  // namespace qlr::sound
