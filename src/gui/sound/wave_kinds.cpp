/*
 * Maps a wave kind to its name and to its value at a phase, and builds the curves and points that
 * draw it. wave_shape_value is the base: shape_curve_values and drawer_wave_points sample it in
 * two frames and blend the results, and morph_frames gives such a pair of frames for a morph
 * position. A custom slot is read as consecutive frames of 2048 samples. The tab pulse at the end
 * is separate and depends on time alone.
 */
#include "gui/sound/wave_kinds.hpp"

#include <cmath>
#include <numbers>

#include "common/lower_case.hpp"
#include "common/number_text.hpp"
#include "common/numeric.hpp"

namespace qlr {

std::string wave_display_name(uint32_t kind, const QuilloraState& patch) {
  switch (kind) {
    case 0: return "SINE";
    case 1: return "SAW";
    case 2: return "SQUARE";
    case 3: return "TRIANGLE";
    case kWaveNoise: return "NOISE";
    default: break;
  }
  if (!is_custom_wave(kind)) return "?";
  const auto& name = patch.custom_wavetable_names[kind - CUSTOM_WAVE_FIRST_KIND];
  if (name) return to_upper(*name);
  // The number is the kind's, not the slot's: kind 4 without a name gives "EMPTY 5".
  return "EMPTY " + integer_text(kind + 1);
}

// A tail shorter than a frame does not count, so 5000 samples make 2 frames; an empty list still
// reports 1.
std::size_t wave_frame_count(const SampleList& samples) { return std::max<std::size_t>(1, samples.size() / 2048); }

float wave_shape_value(uint32_t kind, const CustomSlots& slots, std::size_t frame, float x) {
  switch (kind) {
    case 0: return std::sin(2.0f * std::numbers::pi_v<float> * x);
    case 1: return 1.0f - 2.0f * x;
    case 2: return x < 0.5f ? 1.0f : -1.0f;
    case 3: return x < 0.25f ? 4.0f * x : (x < 0.75f ? 2.0f - 4.0f * x : 4.0f * x - 4.0f);
    case kWaveNoise: {
      // Noise is a hash of one of 96 steps along the phase, so the picture is the same on every
      // redraw. The upper 16 bits, 0 to 65535, are scaled to -1..1.
      const uint32_t s = saturating_cast<uint32_t>(std::floor(x * 96.0f));
      const uint32_t h = (s * 0x9E3779B1u) >> 16;
      return static_cast<float>(static_cast<double>(h) / 32767.5 - 1.0);
    }
    default: break;
  }
  if (!is_custom_wave(kind)) return 0.0f;
  const auto& slot = slots[kind - CUSTOM_WAVE_FIRST_KIND];
  if (!slot) return 0.0f;
  const std::size_t frames = slot->size() / 2048;
  const std::size_t last = frames == 0 ? 0 : frames - 1;
  // A frame past the end falls back to the last one: frame 5 at x = 1 in 4096 samples reads 1 *
  // 2048 + 2047 = 4095. With less than one whole frame the index can pass the end, which the next
  // line answers with silence.
  const std::size_t index = std::min(frame, last) * 2048 + saturating_cast<std::size_t>(std::floor(x * 2047.0f));
  return index < slot->size() ? (*slot)[index] : 0.0f;
}

FrameBlend morph_frames(std::size_t m, float p) {
  FrameBlend f;
  if (m < 2) return f;
  const float g = static_cast<float>(m - 1) * safe_clamp(p, 0.0f, 1.0f);
  // Capped at m - 2 so that p = 1 still has a right neighbour: with m = 4, g = 3 gives a = 2, b =
  // 3, t = 1. At p = 0.5, g = 1.5 gives a = 1, b = 2, t = 0.5.
  f.a = std::min(m - 2, saturating_cast<std::size_t>(std::floor(g)));
  f.b = std::min(m - 1, f.a + 1);
  f.t = g - static_cast<float>(f.a);
  return f;
}

void shape_curve_values(std::span<float> out, float cycles, uint32_t kind, const CustomSlots& slots, std::size_t a,
                        std::size_t b, float t) {
  const std::size_t n = out.size();
  const float span = static_cast<float>(n > 1 ? n - 1 : 1);
  for (std::size_t i = 0; i < n; ++i) {
    const float u = cycles * static_cast<float>(i) / span;
    // The last point takes phase 1 instead of wrapping to 0, so the curve finishes its cycle. Two
    // cycles over 5 points give phases 0, 0.5, 0, 0.5, 1.
    const float x = u < cycles ? u - std::floor(u) : 1.0f;
    const float va = wave_shape_value(kind, slots, a, x);
    const float vb = wave_shape_value(kind, slots, b, x);
    out[i] = safe_clamp(va + (vb - va) * t, -1.0f, 1.0f);
  }
}

std::vector<float> shape_curve_values(std::size_t n, float cycles, uint32_t kind, const CustomSlots& slots,
                                      std::size_t a, std::size_t b, float t) {
  std::vector<float> out(n);
  shape_curve_values(std::span<float>(out), cycles, kind, slots, a, b, t);
  return out;
}

void shape_curve_points(std::span<const float> values, ImVec2 min, ImVec2 max, std::span<ImVec2> out) {
  const std::size_t n = std::min(values.size(), out.size());
  // Spacing follows the number of values, so a shorter `out` receives the left part of the curve,
  // not a squeezed one.
  const float span = static_cast<float>(values.size() > 1 ? values.size() - 1 : 1);
  const float w = max.x - min.x, h = max.y - min.y, cy = (min.y + max.y) * 0.5f;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = ImVec2(min.x + w * static_cast<float>(i) / span, cy - values[i] * 0.42f * h);
  }
}

std::vector<ImVec2> drawer_wave_points(std::size_t first, std::size_t end, std::optional<PreviewBlend> blend,
                                       uint32_t kind, const CustomSlots& slots, float x_left, float x_right,
                                       float y_centre, float amplitude) {
  std::vector<ImVec2> out;
  for (std::size_t i = first; i < end; ++i) {
    // The phase depends on the index alone, so ranges drawn separately line up. Without a blend
    // the points form a flat centre line.
    const float x = static_cast<float>(i) / 95.0f;
    float v = 0.0f;
    if (blend) {
      const float va = wave_shape_value(kind, slots, blend->a, x);
      const float vb = wave_shape_value(kind, slots, blend->b, x);
      v = va + (vb - va) * blend->t;
    }
    out.emplace_back(x_left + x * (x_right - x_left), y_centre - safe_clamp(v, -1.0f, 1.0f) * amplitude);
  }
  return out;
}

namespace {
double pulse_time(double loaded_at, double now, std::size_t tab) {
  // Later tabs start later: tab 2 begins 0.12 + 0.18 = 0.30 after the load.
  return (now - loaded_at) - 0.12 - 0.09 * static_cast<double>(tab);
}
}  // namespace

float tab_pulse(std::optional<double> loaded_at, double now, std::size_t tab) {
  if (!loaded_at) return 1.0f;
  const double e = pulse_time(*loaded_at, now, tab);
  if (e >= 0.35) return 1.0f;
  if (e < 0) return 0.0f;
  // The first factor rises to 1 by 0.12 while the second falls from 1.6 to 1 at 0.35, so the pulse
  // meets its resting value without a jump.
  return static_cast<float>(std::min(e / 0.12, 1.0) * (1.6 - 0.6 * std::min(e / 0.35, 1.0)));
}

bool tab_pulse_running(std::optional<double> loaded_at, double now, std::size_t tab) {
  // Also true during the delay before the start, when the time is negative; otherwise no frame
  // would be requested to begin the pulse.
  return loaded_at && pulse_time(*loaded_at, now, tab) < 0.35;
}

}  // namespace qlr
