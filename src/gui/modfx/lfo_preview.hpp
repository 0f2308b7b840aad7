#pragma once
// What the LFO page previews and offers, without a window: the five basic shapes and the morph between
// neighbouring shapes, the frame read of an LFO wavetable, the wave button's text, the MORPH row's
// state and hint, and the LFO wave list's fixed entries with the previous/next step through them.
// [thread-safe]: pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qlr {

/// Shape i (0 sine, 1 triangle, 2 saw, 3 square, 4 S&H) at t in 0..1; other indices read as sine.
float lfo_shape_value(std::uint32_t shape, float t) noexcept;
/// Between shapes floor(s) and the next at the fraction of s (the shape morph of the preview).
float lfo_morphed_shape_value(float s, float t) noexcept;
/// The wavetable's value at t: one frame below 4096 samples, else frames blended by morph. Reads
/// nothing past the samples; 0 without samples.
float lfo_wavetable_value(std::span<const float> samples, float t, float morph) noexcept;

/// The wave button's text for a mode, shape index and stored wavetable name.
std::string_view lfo_wave_button_text(std::uint8_t mode, std::uint32_t shape,
                                      std::optional<std::string_view> wave_name) noexcept;
/// MORPH is active for chaos modes, and for a wavetable of two frames or more.
bool lfo_morph_active(std::uint8_t mode, std::size_t sample_count) noexcept;
std::string_view lfo_morph_hint(std::uint8_t mode, std::size_t sample_count) noexcept;

/// One fixed entry of the LFO wave list: a basic shape (mode 0 with the shape) or a chaos mode.
struct LfoFixedWave {
  std::string_view name;
  std::uint8_t mode = 0;
  std::uint32_t shape = 0;
};
/// SINE, TRIANGLE, SAW, SQUARE, S&H, DRUNK, PERLIN, LORENZ.
std::span<const LfoFixedWave> lfo_fixed_wave_rows() noexcept;
/// The current position in a list of fixed entries followed by library_count library waves: the
/// fixed entry of a mode and shape, the given library index for a wavetable, nothing when unknown.
std::optional<std::size_t> lfo_wave_position(std::uint8_t mode, std::uint32_t shape,
                                             std::optional<std::size_t> library_index) noexcept;
/// One step (-1 or +1) through fixed entries and library waves, wrapping; from an unknown position a
/// step forward gives the first entry and a step back the last.
std::size_t lfo_wave_step_target(std::optional<std::size_t> position, int step, std::size_t library_count) noexcept;

}  // namespace qlr
