#pragma once
// Wave kinds (the values of an oscillator's wavetable_idx), their names, and the shape of each kind as
// the tab thumbnail and the drawer's preview draw it. Pure: no toolkit state. [thread-safe]

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "state/quillora_state.hpp"

namespace qlr {

/// 0 SINE, 1 SAW, 2 SQUARE, 3 TRIANGLE, 4-7 the custom slots 1-4, 8 NOISE.
enum class WaveShapeIndex : std::uint32_t {
  kSine = 0,
  kSaw = 1,
  kSquare = 2,
  kTriangle = 3,
  kCustom1 = 4,
  kCustom4 = 7,
  kNoise = 8,
};

inline constexpr std::uint32_t kWaveNoise = 8;
constexpr bool is_custom_wave(std::uint32_t kind) {
  return kind >= CUSTOM_WAVE_FIRST_KIND && kind < CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT;
}

/// "SINE", "SAW", "SQUARE", "TRIANGLE", "NOISE"; a custom slot's name upper-cased, or "EMPTY " and
/// kind + 1 when it has none; "?" for any other kind.
std::string wave_display_name(std::uint32_t kind, const QuilloraState& patch);

/// The custom slots' samples, in slot order.
using CustomSlots = std::array<std::optional<SampleList>, CUSTOM_WAVE_COUNT>;

/// A custom slot's frame count: max(1, length / 2048).
std::size_t wave_frame_count(const SampleList& samples);

/// The value of a kind at phase x (0..1) in the given frame of a custom slot.
float wave_shape_value(std::uint32_t kind, const CustomSlots& slots, std::size_t frame, float x);

/// The two frames and blend a morph position p draws with m frames.
struct FrameBlend {
  std::size_t a = 0, b = 0;
  float t = 0.0f;
};
FrameBlend morph_frames(std::size_t m, float p);

/// N values over C cycles, blended between frames a and b, clamped to -1..1; written into `out`
/// (its size is N).
void shape_curve_values(std::span<float> out, float cycles, std::uint32_t kind, const CustomSlots& slots,
                        std::size_t a, std::size_t b, float t);
std::vector<float> shape_curve_values(std::size_t n, float cycles, std::uint32_t kind, const CustomSlots& slots,
                                      std::size_t a, std::size_t b, float t);

/// One point per value across the rectangle: a full-scale wave spans 84 % of its height, up positive.
void shape_curve_points(std::span<const float> values, ImVec2 min, ImVec2 max, std::span<ImVec2> out);

/// The drawer preview's points for indices first..end-1 over 96 steps (phase i / 95).
struct PreviewBlend {
  std::size_t a = 0, b = 0;
  float t = 0.0f;
};
std::vector<ImVec2> drawer_wave_points(std::size_t first, std::size_t end, std::optional<PreviewBlend> blend,
                                       std::uint32_t kind, const CustomSlots& slots, float x_left, float x_right,
                                       float y_centre, float amplitude);

/// The arrival pulse of tab i at time now: 1 at rest, 0 before its start, up to about 1.39.
float tab_pulse(std::optional<double> loaded_at, double now, std::size_t tab);
/// Whether tab i's pulse still moves (the editor asks for another frame).
bool tab_pulse_running(std::optional<double> loaded_at, double now, std::size_t tab);

}  // namespace qlr
