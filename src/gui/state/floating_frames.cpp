/*
 * Computes the placement, backdrop dust and shadow layers of the floating windows from plain
 * numbers, without drawing anything.
 */
#include "gui/state/floating_frames.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"

namespace qlr {

ImRect options_window_rect(ImRect screen) {
  // A 1000 by 700 screen gets margins of 140 and 70; at 400 by 300 the minimums of 60 and 44
  // apply, leaving 280 by 212.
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
      // Dropping 8 bits leaves 24, which a float holds exactly, so the fraction stays below 1. The
      // seed must not be zero, because xorshift would then yield zeros forever.
      m.x = static_cast<float>(x >> 8) * kScale;
      x = xorshift32(x);
      m.y = static_cast<float>(x >> 8) * kScale;
    }
    return out;
  }();
  return motes;
}

std::array<ShadowLayer, SHADOW_LAYERS> soft_shadow_layers(float blur, uint8_t alpha) {
  // n layers of straight alpha a stack to 1 - (1 - a)^n.
  const double total = static_cast<double>(alpha) / 255.0;
  const double each = 1.0 - std::pow(1.0 - total, 1.0 / static_cast<double>(SHADOW_LAYERS));
  // For alpha 160 each layer needs about 0.116, which rounds to 30.
  const uint8_t byte = saturating_cast<uint8_t>(std::round(each * 255.0));
  std::array<ShadowLayer, SHADOW_LAYERS> layers{};
  for (size_t i = 0; i < SHADOW_LAYERS; ++i) {
    const float step = blur / static_cast<float>(SHADOW_LAYERS);
    // With blur 40 the layers grow by -15, -10 and so on up to +20.
    layers[i] = {-blur / 2 + step * static_cast<float>(i + 1), byte};
  }
  return layers;
}

}  // namespace qlr
