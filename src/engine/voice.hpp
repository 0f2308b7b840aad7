#pragma once
// The voices: one KeyVoice per MIDI key, four OscVoices per key (one per oscillator), three
// VoiceSlots per oscillator so that a key struck again can sound over its own release.

#include <array>
#include <cstdint>
#include <limits>

#include "engine/wavetable.hpp"

namespace qlr::engine {

inline constexpr std::size_t NUM_KEYS = 128;
inline constexpr std::size_t OSCILLATORS = 4;
inline constexpr std::size_t SLOTS_PER_OSC = 3;
inline constexpr std::size_t MAX_UNISON = 7;

/// Golden-ratio start phases frac(k * 0.61803398875), k = 0..6, of every started slot.
std::array<double, MAX_UNISON> unison_phases(double x) noexcept;

/// Cache key that matches no value, so the first use computes.
inline constexpr std::uint32_t CACHE_EMPTY = 0xFFFFFFFFu;
constexpr std::array<std::uint32_t, MAX_UNISON> empty_cache_keys() noexcept {
  return {CACHE_EMPTY, CACHE_EMPTY, CACHE_EMPTY, CACHE_EMPTY, CACHE_EMPTY, CACHE_EMPTY, CACHE_EMPTY};
}

/// Level choices of a slot's wave reads per sub-voice and channel, kept while the frequency read
/// stays the same bit for bit (a NaN key matches nothing). Valid for one sample rate.
struct MipChoiceCache {
  std::array<double, MAX_UNISON> freq_l, freq_r;
  std::array<MipChoice, MAX_UNISON> choice_l{}, choice_r{};
  MipChoiceCache() noexcept { clear(); }
  void clear() noexcept {
    freq_l.fill(std::numeric_limits<double>::quiet_NaN());
    freq_r = freq_l;
  }
};

/// One sounding instance of one oscillator of one key. Values in cycles are fractions of a period.
struct VoiceSlot {
  std::array<double, MAX_UNISON> phase_l{};
  std::array<double, MAX_UNISON> phase_r{};
  /// Smoothed delay (cycles); NaN until the slot renders its first frame. An idle slot starts out
  /// this way too, so that a slot switched on without a note start takes its targets directly.
  double delay_l = std::numeric_limits<double>::quiet_NaN();
  double delay_r = std::numeric_limits<double>::quiet_NaN();
  double phase_offset = 0.0;
  std::array<std::uint32_t, MAX_UNISON> detune_cents =
      empty_cache_keys();  ///< cache key: bits of the f32 cents
  std::array<double, MAX_UNISON> detune_ratio{};
  std::uint32_t fine_cents = CACHE_EMPTY;  ///< cache key: bits of the f32 fine-tuning sum
  double fine_ratio = 1.0;
  float wt_pos = 0.0f;
  std::array<float, MAX_UNISON> unison_weight{};
  std::array<float, MAX_UNISON> unison_pos{};
  float gain = 0.0f;
  float pan = 0.0f;
  float spread = 0.0f;
  float target_l = 0.0f;
  float target_r = 0.0f;
  std::uint32_t wave_kind = 0;
  std::uint32_t prev_wave_kind = 0;
  float wave_fade = 1.0f;
  float level = 0.0f;        ///< note level (velocity gain)
  float stage_level = 0.0f;  ///< envelope level reached in the current stage
  float amp = 0.0f;          ///< smoothed envelope amplitude
  std::uint32_t stage_count = 0;
  std::uint32_t release_left = 0;  ///< release samples left; 0 = not releasing
  float rand_detune = 0.0f;
  float rand_level = 0.0f;
  float rand_time = 0.0f;
  float drift_walk = 0.0f;
  std::uint32_t drift_state = 1;
  std::uint32_t fade_left = 0;  ///< forced fade: samples left (0 = none)
  std::uint32_t fade_total = 0;
  std::array<std::uint32_t, MAX_UNISON> pan_pos =
      empty_cache_keys();  ///< cache key: bits of the f32 pan position
  std::array<float, MAX_UNISON> pan_gain_l{};
  std::array<float, MAX_UNISON> pan_gain_r{};
  std::uint32_t osc_pan_key = CACHE_EMPTY;  ///< cache key: bits of the f32 oscillator pan position
  float osc_pan_l = 0.0f;
  float osc_pan_r = 0.0f;
  MipChoiceCache mip_cache;
  std::uint8_t stage = 0;  ///< 0 attack, 1 decay, 2 sustain
  std::uint8_t active = 0;
  /// The host's id of the note that started the slot; -1 when it had none or the slot was started
  /// otherwise (an edit, the fixed key).
  std::int32_t note_id = -1;

  bool releasing() const noexcept { return release_left > 0; }
};

using OscVoice = std::array<VoiceSlot, SLOTS_PER_OSC>;
using KeyVoice = std::array<OscVoice, OSCILLATORS>;

/// Puts a slot into its started state: attack from 0, every smoothed value and cache to be taken
/// from its target on the first frame. [audio-thread]
void start_voice_slot(VoiceSlot& slot, float level, float rand_detune, float rand_level, float rand_time,
                      std::uint32_t walk_seed) noexcept;

/// The slot's loudness estimate used to pick a slot to steal.
float slot_loudness(const VoiceSlot& slot, std::uint32_t env1_release) noexcept;

/// Index of the slot a note-on takes: the first free one, else the quietest (STACK), or slot 0
/// with slots 1 and 2 silenced at once (RESTART).
std::size_t choose_voice_slot(OscVoice& voice, bool stack, std::uint32_t env1_release) noexcept;

}  // namespace qlr::engine
