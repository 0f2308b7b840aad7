/*
 * Computes the options window's geometry without reading GUI state: margins, slide offset and a
 * dust table filled once from a fixed seed.
 */
#include "gui/shell/floating_frames.hpp"

#include <algorithm>

namespace qlr {

ImRect options_window_rect(ImRect screen) {
  // The margins apply per side: 1000 by 700 loses 140 and 70, leaving 720 by 560.
  const float mx = std::max(0.14f * screen.GetWidth(), 60.0f);
  const float my = std::max(0.10f * screen.GetHeight(), 44.0f);
  return ImRect(screen.Min.x + mx, screen.Min.y + my, screen.Max.x - mx, screen.Max.y - my);
}

ImRect options_window_slid(ImRect rect, float t) {
  const float dy = 14.0f * (1.0f - t);
  return ImRect(rect.Min.x, rect.Min.y + dy, rect.Max.x, rect.Max.y + dy);
}

const std::array<ImVec2, OPTIONS_MOTES>& options_mote_fractions() {
  static const std::array<ImVec2, OPTIONS_MOTES> motes = [] {
    std::array<ImVec2, OPTIONS_MOTES> out{};
    uint32_t x = OPTIONS_MOTE_SEED;
    constexpr float kScale = 1.0f / 16777216.0f;  // 2^-24
    for (ImVec2& m : out) {
      x = xorshift32(x);
      // The upper 24 bits fit a float exactly, so the fraction stays below 1.
      m.x = static_cast<float>(x >> 8) * kScale;
      x = xorshift32(x);
      m.y = static_cast<float>(x >> 8) * kScale;
    }
    return out;
  }();
  return motes;
}

}  // namespace qlr
