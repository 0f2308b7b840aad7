#pragma once
// The voice envelope: every sounding slot runs its own pass through the envelope its oscillator
// names, one sample at a time. Attack and decay count up, the sustain holds, and a release counts
// down from the level the slot had reached; a choke or steal fade multiplies on top of it.
//
// The level reaches the output through a 2.5 ms one-pole, the slot's smoothed amplitude. On a
// falling release that amplitude lags a few percent of the level behind, so a release or fade that
// runs out does not end the slot there and then: the slot holds at level 0, still releasing, and
// ends once its amplitude has followed it below SILENT_AMP.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/numeric.hpp"
#include "engine/envelope.hpp"
#include "engine/voice.hpp"

namespace qlr::engine {

/// A smoothed amplitude below this (-100 dB) is silence: a slot whose release is over ends there.
inline constexpr float SILENT_AMP = 1e-5f;

/// Samples a smoothed amplitude stepping with `fast_coef` takes at most from full level (1) to below
/// SILENT_AMP once the level it follows is 0.
inline std::uint32_t slot_settle_samples(float fast_coef) noexcept {
  const double keep = 1.0 - static_cast<double>(fast_coef);
  if (!(keep > 0.0)) return 1;
  if (!(keep < 1.0)) return UINT32_MAX;
  return saturating_cast<std::uint32_t>(
      std::ceil(std::log(static_cast<double>(SILENT_AMP)) / std::log(keep)));
}

/// A slot's envelope lengths stretched by `time_scale` (the note's SLOP), at least 1 sample each.
struct ScaledLengths {
  std::uint32_t attack, decay, release;
};

inline ScaledLengths scaled_lengths(const EnvelopeTiming& t, float time_scale) noexcept {
  auto scaled = [time_scale](std::uint32_t len) {
    const std::uint32_t v = saturating_cast<std::uint32_t>(static_cast<float>(len) * time_scale);
    return v < 1 ? 1u : v;
  };
  return {scaled(t.attack), scaled(t.decay), scaled(t.release)};
}

/// Where a slot stands in its envelope and fade: a VoiceSlot, or a copy of these fields.
struct EnvelopePlace {
  float stage_level;
  std::uint32_t stage_count, release_left, fade_left, fade_total;
  std::uint8_t stage;
};

/// Advances an envelope place `s` and its fade by one sample and returns the level the smoothed
/// amplitude follows in that sample.
template <typename Place>
inline float next_envelope_level(Place& s, const EnvelopeTiming& t, const ScaledLengths& n) noexcept {
  float v = 0.0f;
  if (s.release_left > 0) {
    const float f = nan_min(static_cast<float>(s.release_left) / static_cast<float>(n.release), 1.0f);
    v = s.stage_level * shape_fraction(f, t.curve_r, t.exp_r);
    if (s.release_left > 1) {
      --s.release_left;
    } else {
      s.stage_level = 0.0f;  // the release is over and holds at its last sample, at silence
    }
  } else if (s.stage == 0) {
    ++s.stage_count;
    const float f = nan_min(static_cast<float>(s.stage_count) / static_cast<float>(n.attack), 1.0f);
    v = shape_fraction(f, t.curve_a, t.exp_a);
    s.stage_level = v;
    if (s.stage_count >= n.attack) {
      s.stage_level = v = 1.0f;
      s.stage = 1;
      s.stage_count = 0;
    }
  } else if (s.stage == 1) {
    ++s.stage_count;
    const float f = nan_min(static_cast<float>(s.stage_count) / static_cast<float>(n.decay), 1.0f);
    v = 1.0f - (1.0f - t.sustain) * shape_fraction(f, t.curve_d, t.exp_d);
    s.stage_level = v;
    if (s.stage_count >= n.decay) {
      s.stage_level = v = t.sustain;
      s.stage = 2;
    }
  } else {
    s.stage_level = v = t.sustain;
  }
  if (s.fade_left > 0) {
    const std::uint32_t before = s.fade_left;
    v *= nan_min(1.0f, static_cast<float>(before) / static_cast<float>(s.fade_total < 1 ? 1 : s.fade_total));
    if (before > 1) {
      --s.fade_left;
    } else {
      // The fade is over: the slot stands at the end of a release, at silence, with no fade running.
      s.fade_left = s.fade_total = 0;
      s.release_left = 1;
      s.stage_level = 0.0f;
    }
  }
  return v;
}

/// Advances a slot's envelope and fade by one sample and returns the level its smoothed amplitude
/// follows in that sample. `time_scale` stretches the attack, decay and release (the note's SLOP).
/// [audio-thread]
inline float step_envelope_level(VoiceSlot& s, const EnvelopeTiming& t, float time_scale) noexcept {
  return next_envelope_level(s, t, scaled_lengths(t, time_scale));
}

/// step_envelope_level through `frames` samples, the level of sample j into `levels[j]`; the place
/// and timing are worked on in copies, which no store of a level can touch. [audio-thread]
inline void step_envelope_levels(VoiceSlot& s, const EnvelopeTiming& timing, float time_scale, float* levels,
                                 std::size_t frames) noexcept {
  const EnvelopeTiming t = timing;
  const ScaledLengths n = scaled_lengths(t, time_scale);
  EnvelopePlace p{s.stage_level, s.stage_count, s.release_left, s.fade_left, s.fade_total, s.stage};
  for (std::size_t j = 0; j < frames; ++j) levels[j] = next_envelope_level(p, t, n);
  s.stage_level = p.stage_level;
  s.stage_count = p.stage_count;
  s.release_left = p.release_left;
  s.fade_left = p.fade_left;
  s.fade_total = p.fade_total;
  s.stage = p.stage;
}

/// A smoothed amplitude stepping with `fast_coef` that stays above SILENT_AMP for the next `frames`
/// samples whatever non-negative levels it follows: each step keeps at least 1 - fast_coef of it
/// (and a margin of 2 covers the rounding).
inline float amp_sounding_through(float fast_coef, std::size_t frames) noexcept {
  double keep = 1.0 - static_cast<double>(fast_coef);
  for (std::size_t n = 1; n < frames; n *= 2) keep *= keep;  // keep^(a power of 2 >= frames)
  return keep > 0.0 ? static_cast<float>(2.0 * SILENT_AMP / keep) : INFINITY;
}

/// True when a slot's release is over and its smoothed amplitude has followed it to silence.
inline bool slot_faded_out(const VoiceSlot& s) noexcept {
  return s.release_left == 1 && s.stage_level == 0.0f && !(s.amp >= SILENT_AMP);
}

/// Advances a slot's envelope and fade by one sample and smooths its amplitude; false when the slot
/// ended (it is switched off and gives nothing this frame). [audio-thread]
inline bool step_slot_envelope(VoiceSlot& s, const EnvelopeTiming& t, float time_scale,
                               float fast_coef) noexcept {
  const float v = step_envelope_level(s, t, time_scale);
  s.amp += (v - s.amp) * fast_coef;
  if (slot_faded_out(s)) {
    s.active = 0;
    return false;
  }
  return true;
}

}  // namespace qlr::engine
