#pragma once
// The fixed geometry of the floating windows: the options window's rectangle inside the editor window,
// its slide while it fades, and the still dust of its backdrop.

#include <array>
#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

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

/// The 32-bit xorshift step (13, 17, 5).
constexpr uint32_t xorshift32(uint32_t x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace qlr
