#pragma once
// The fixed geometry of the floating windows: the options window's rectangle inside the editor window,
// its slide while it fades, and the still dust of its backdrop.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>

namespace qlr {

inline constexpr double OPTIONS_FADE_SECONDS = 0.18;
inline constexpr size_t OPTIONS_MOTES = 90;
inline constexpr uint32_t OPTIONS_MOTE_SEED = 24301;

/// The options window's rectangle: the editor window shrunk by (max(0.14 w, 60), max(0.10 h, 44)).
ImRect options_window_rect(ImRect screen);

/// The window's rectangle as drawn at fade value t: `rect` moved down by 14 (1 - t).
ImRect options_window_slid(ImRect rect, float t);

/// The backdrop's dust: 90 positions as fractions (0..1) of the window's width and height, the same in
/// every frame.
const std::array<ImVec2, OPTIONS_MOTES>& options_mote_fractions();

/// The options window's frame: corner radius, inner margin, the border's share of the gold, and its
/// shadow (offset down, blur, spread, black at this alpha).
inline constexpr float OPTIONS_FRAME_ROUNDING = 18.0f;
inline constexpr float OPTIONS_FRAME_MARGIN = 10.0f;
inline constexpr float OPTIONS_FRAME_OUTLINE = 0.55f;
inline constexpr float OPTIONS_SHADOW_DROP = 8.0f;
inline constexpr float OPTIONS_SHADOW_BLUR = 40.0f;
inline constexpr float OPTIONS_SHADOW_SPREAD = 2.0f;
inline constexpr uint8_t OPTIONS_SHADOW_ALPHA = 160;

/// The tour card's frame.
inline constexpr float TOUR_CARD_MARGIN = 12.0f;
inline constexpr float TOUR_CARD_ROUNDING = 8.0f;
inline constexpr float TOUR_CARD_SHADOW_DROP = 6.0f;
inline constexpr float TOUR_CARD_SHADOW_BLUR = 24.0f;
inline constexpr uint8_t TOUR_CARD_SHADOW_ALPHA = 120;

/// One rectangle of a soft shadow: the shape grown by `grow` points, black at `alpha`.
struct ShadowLayer {
  float grow;
  uint8_t alpha;
};
inline constexpr size_t SHADOW_LAYERS = 8;
/// A soft shadow as stacked layers, growing from -blur/2 to +blur/2, so that the darkness falls off
/// evenly across the blur around the shape's edge and the stack reaches about `alpha` inside it.
std::array<ShadowLayer, SHADOW_LAYERS> soft_shadow_layers(float blur, uint8_t alpha);

/// The 32-bit xorshift step (13, 17, 5).
constexpr uint32_t xorshift32(uint32_t x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace qlr
