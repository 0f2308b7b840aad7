/*
 * Computes the LFO preview's curves and the logic of its wave list as pure functions. A curve is
 * either a basic shape, blended with its neighbour, or a wavetable read by linear interpolation
 * within a frame and then between frames. The list is numbered with the fixed entries first and
 * library waves after them; the position and step functions share that numbering.
 */
#include "gui/modfx/lfo_preview.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "common/numeric.hpp"

namespace qlr {

namespace {
// Samples per wavetable frame. Twice this, 4096, is the point from which morph has an effect, in
// the read as well as in the MORPH row's state and hint.
constexpr std::size_t kFrame = 2048;
// The order is part of the numbering: shapes 0..4 sit at their own index and modes 1..3 at 4 +
// mode, which lfo_wave_position computes without searching.
constexpr std::array<LfoFixedWave, 8> kFixed{{{"SINE", 0, 0},
                                              {"TRIANGLE", 0, 1},
                                              {"SAW", 0, 2},
                                              {"SQUARE", 0, 3},
                                              {"S&H", 0, 4},
                                              {"DRUNK", 1, 0},
                                              {"PERLIN", 2, 0},
                                              {"LORENZ", 3, 0}}};

// Reads one frame at t by linear interpolation, with t = 0 on the first sample and t = 1 on the
// last. In a full frame t = 0.5 gives x = 1023.5, halfway between samples 1023 and 1024.
float frame_value(std::span<const float> d, std::size_t offset, float t) {
  // A whole frame is 2048 samples; a shorter list is read as one shorter frame.
  if (offset >= d.size()) return 0.0f;
  const std::size_t length = std::min(kFrame, d.size() - offset);
  if (length < 2) return d[offset];
  const float x = safe_clamp(t, 0.0f, 1.0f) * static_cast<float>(length - 1);
  const std::size_t s = std::min(saturating_cast<std::size_t>(std::floor(x)), length - 1);
  const std::size_t a = offset + s;
  // Keeps the second sample inside the frame: at t = 1 in a full frame s is 2047 and both indices
  // land on sample 2047.
  const std::size_t b = offset + std::min(s, length - 2) + 1;
  return d[a] + (d[b] - d[a]) * (x - static_cast<float>(s));
}
}  // namespace

float lfo_shape_value(std::uint32_t shape, float t) noexcept {
  switch (shape) {
    // Runs from -1 at t = 0 through 0 at 0.25 to the peak of 1 at 0.5, and back to -1 at t = 1.
    case 1: return 1.0f - 4.0f * std::fabs(t - 0.5f);
    case 2: return 2.0f * t - 1.0f;
    case 3: return t < 0.5f ? 1.0f : -1.0f;
    case 4: {
      const std::uint32_t j = saturating_cast<std::uint32_t>(std::floor(8.0f * t));
      const std::uint32_t h = (j * 2654435761u) >> 16;
      return static_cast<float>(h) / 32767.5f - 1.0f;
    }
    default: return std::sin(2.0f * std::numbers::pi_v<float> * t);
  }
}

float lfo_morphed_shape_value(float s, float t) noexcept {
  const float base = std::floor(nan_max(s, 0.0f));
  // For s = 1.25 this blends a quarter of the way from triangle to saw. From s = 4 on both indices
  // are 4, so the result is plain S&H; a negative s gives plain sine.
  const std::uint32_t i0 = std::min<std::uint32_t>(saturating_cast<std::uint32_t>(base), 4);
  const std::uint32_t i1 = std::min<std::uint32_t>(i0 + 1, 4);
  const float f = safe_clamp(s - static_cast<float>(i0), 0.0f, 1.0f);
  const float a = lfo_shape_value(i0, t);
  return a + (lfo_shape_value(i1, t) - a) * f;
}

float lfo_wavetable_value(std::span<const float> d, float t, float morph) noexcept {
  if (d.empty()) return 0.0f;
  if (d.size() < 2 * kFrame) return frame_value(d, 0, t);
  // Whole frames only; a partial frame at the end is ignored.
  const std::size_t frames = d.size() / kFrame;
  const float p = static_cast<float>(frames - 1) * safe_clamp(morph, 0.0f, 1.0f);
  // Stops at the last pair, so i0 + 1 exists even at morph = 1. With three frames, morph 0.75
  // gives p = 1.5 and blends frames 1 and 2 equally; morph 1 gives i0 = 1 and g = 1, which is the
  // last frame.
  const std::size_t i0 = std::min(saturating_cast<std::size_t>(std::floor(p)), frames - 2);
  const float g = p - static_cast<float>(i0);
  const float u = frame_value(d, i0 * kFrame, t);
  const float w = frame_value(d, (i0 + 1) * kFrame, t);
  return u + (w - u) * g;
}

std::string_view lfo_wave_button_text(std::uint8_t mode, std::uint32_t shape,
                                      std::optional<std::string_view> wave_name) noexcept {
  switch (mode) {
    case 0:
      switch (shape) {
        case 1: return "TRIANGLE";
        case 2: return "SAW";
        case 3: return "SQUARE";
        case 4: return "S&H";
        default: return "SINE";
      }
    case 1: return "DRUNK";
    case 2: return "PERLIN";
    case 3: return "LORENZ";
    default: return wave_name ? *wave_name : "WAVE";
  }
}

bool lfo_morph_active(std::uint8_t mode, std::size_t sample_count) noexcept {
  // Uses the same limit as lfo_wavetable_value: 4096 samples make MORPH active, 4095 do not.
  return (mode >= 1 && mode <= 3) || (mode == 4 && sample_count >= 2 * kFrame);
}

std::string_view lfo_morph_hint(std::uint8_t mode, std::size_t sample_count) noexcept {
  switch (mode) {
    case 1: return "morph = slew: steps \u2192 walk";
    case 2: return "morph = roughness (octaves)";
    case 3: return "morph = time scale of the chaos";
    case 4:
      return sample_count >= 2 * kFrame ? "morph = frame position of the wave" : "single-cycle wave: nothing to morph";
    default: return "morph wakes up on CHAOS and multi-frame waves";
  }
}

std::span<const LfoFixedWave> lfo_fixed_wave_rows() noexcept { return kFixed; }

std::optional<std::size_t> lfo_wave_position(std::uint8_t mode, std::uint32_t shape,
                                             std::optional<std::size_t> library_index) noexcept {
  // An unknown shape counts as SINE, as it does in the drawing and the button text.
  if (mode == 0) return shape <= 4 ? shape : 0;
  if (mode <= 3) return 4u + mode;
  // Library waves follow the eight fixed entries, so library index 3 is position 11.
  if (library_index) return kFixed.size() + *library_index;
  return std::nullopt;
}

std::size_t lfo_wave_step_target(std::optional<std::size_t> position, int step, std::size_t library_count) noexcept {
  const std::size_t total = kFixed.size() + library_count;
  // A position past the end, as after the library has shrunk, is treated like an unknown one. The
  // total is at least eight, so total - 1 cannot wrap below zero.
  if (!position || *position >= total) return step < 0 ? total - 1 : 0;
  if (step < 0) return *position == 0 ? total - 1 : *position - 1;
  // Only the sign of the step counts. With two library waves the total is 10, so forward from 9
  // gives 0 and back from 0 gives 9.
  return *position + 1 >= total ? 0 : *position + 1;
}

}  // namespace qlr
