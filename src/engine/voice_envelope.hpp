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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/// The levels of `n` samples of a straight segment: the fraction min(c / len, 1) at the counts
/// c = from, from + step, ... (step 1 or -1, every count and `len` below 2^31) shaped by `shape`,
/// whose `one` and `four` give a sample's level from its fraction, the same operations either way.
template <typename Shape>
inline void straight_levels(float* levels, std::uint32_t from, int step, std::uint32_t len, std::size_t n,
                            const Shape& shape) noexcept {
  const auto count = [from, step](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(from) + step * static_cast<std::int64_t>(i));
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 l = _mm_set1_ps(static_cast<float>(len)), one = _mm_set1_ps(1.0f);
  __m128i c = _mm_setr_epi32(static_cast<std::int32_t>(count(0)), static_cast<std::int32_t>(count(1)),
                             static_cast<std::int32_t>(count(2)), static_cast<std::int32_t>(count(3)));
  const __m128i advance = _mm_set1_epi32(4 * step);
  for (; i + 4 <= n; i += 4) {
    const __m128 f = _mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(c), l), one);
    _mm_storeu_ps(levels + i, shape.four(f));
    c = _mm_add_epi32(c, advance);
  }
#endif
  for (; i < n; ++i)
    levels[i] = shape.one(nan_min(static_cast<float>(count(i)) / static_cast<float>(len), 1.0f));
}

/// Shapes of the straight segments: the fraction itself (attack), `scale` times it (release),
/// and 1 - `drop` times it (decay).
struct AsFraction {
  float one(float f) const noexcept { return f; }
#if defined(__SSE2__)
  __m128 four(__m128 f) const noexcept { return f; }
#endif
};
struct Scaled {
  float scale;
  float one(float f) const noexcept { return scale * f; }
#if defined(__SSE2__)
  __m128 four(__m128 f) const noexcept { return _mm_mul_ps(_mm_set1_ps(scale), f); }
#endif
};
struct FromOne {
  float drop;
  float one(float f) const noexcept { return 1.0f - drop * f; }
#if defined(__SSE2__)
  __m128 four(__m128 f) const noexcept {
    return _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(drop), f));
  }
#endif
};

/// Counts and lengths below this take the straight segments' side-by-side path.
inline constexpr std::uint32_t STRAIGHT_COUNT_LIMIT = 1u << 30;

inline bool straight(float curve) noexcept { return std::fabs(curve) < 0.001f; }

/// next_envelope_level through up to `n` samples while no fade runs and the place stays inside one
/// straight segment, or holds (the sustain, or a release that is over): their levels into `levels`.
/// Returns how many samples it took, 0 where the next sample needs the one-sample step.
template <typename Place>
inline std::size_t envelope_stretch(Place& s, const EnvelopeTiming& t, const ScaledLengths& n, float* levels,
                                    std::size_t frames) noexcept {
  if (s.fade_left > 0) return 0;
  if (s.release_left > 0) {
    if (s.release_left == 1 && s.stage_level == 0.0f) {
      // Over: every sample is the last one's level, and the place stays.
      const float f = nan_min(1.0f / static_cast<float>(n.release), 1.0f);
      const float v = s.stage_level * shape_fraction(f, t.curve_r, t.exp_r);
      for (std::size_t j = 0; j < frames; ++j) levels[j] = v;
      return frames;
    }
    if (!straight(t.curve_r) || s.release_left < 2 || s.release_left >= STRAIGHT_COUNT_LIMIT ||
        n.release >= STRAIGHT_COUNT_LIMIT)
      return 0;
    // The samples that count down and leave at least one to go.
    const std::size_t k = frames < s.release_left - 1 ? frames : s.release_left - 1;
    straight_levels(levels, s.release_left, -1, n.release, k, Scaled{s.stage_level});
    s.release_left -= static_cast<std::uint32_t>(k);
    return k;
  }
  if (s.stage == 0 || s.stage == 1) {
    const std::uint32_t len = s.stage == 0 ? n.attack : n.decay;
    if (!straight(s.stage == 0 ? t.curve_a : t.curve_d) || len >= STRAIGHT_COUNT_LIMIT ||
        s.stage_count >= len - 1)
      return 0;
    // The samples that count up and stay short of the segment's end.
    const std::size_t left = len - s.stage_count - 1;
    const std::size_t k = frames < left ? frames : left;
    if (s.stage == 0) {
      straight_levels(levels, s.stage_count + 1, 1, len, k, AsFraction{});
    } else {
      straight_levels(levels, s.stage_count + 1, 1, len, k, FromOne{1.0f - t.sustain});
    }
    s.stage_count += static_cast<std::uint32_t>(k);
    s.stage_level = levels[k - 1];
    return k;
  }
  for (std::size_t j = 0; j < frames; ++j) levels[j] = t.sustain;
  s.stage_level = t.sustain;
  return frames;
}

/// Advances a slot's envelope and fade by one sample and returns the level its smoothed amplitude
/// follows in that sample; `n` holds the envelope's lengths stretched by the note's SLOP.
/// [audio-thread]
inline float step_envelope_level(VoiceSlot& s, const EnvelopeTiming& t, const ScaledLengths& n) noexcept {
  return next_envelope_level(s, t, n);
}

/// step_envelope_level through `frames` samples, the level of sample j into `levels[j]`; the place
/// and timing are worked on in copies, which no store of a level can touch. The stretches of a
/// straight segment or a hold are worked out several samples at a time. [audio-thread]
inline void step_envelope_levels(VoiceSlot& s, const EnvelopeTiming& timing, const ScaledLengths& n,
                                 float* levels, std::size_t frames) noexcept {
  const EnvelopeTiming t = timing;
  EnvelopePlace p{s.stage_level, s.stage_count, s.release_left, s.fade_left, s.fade_total, s.stage};
  for (std::size_t j = 0; j < frames;) {
    const std::size_t k = envelope_stretch(p, t, n, levels + j, frames - j);
    if (k > 0) {
      j += k;
    } else {
      levels[j++] = next_envelope_level(p, t, n);
    }
  }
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

/// Advances a slot's envelope and fade by one sample and smooths its amplitude (`n`: the lengths
/// stretched by the note's SLOP); false when the slot ended (it is switched off and gives nothing
/// this frame). [audio-thread]
inline bool step_slot_envelope(VoiceSlot& s, const EnvelopeTiming& t, const ScaledLengths& n,
                               float fast_coef) noexcept {
  const float v = step_envelope_level(s, t, n);
  s.amp += (v - s.amp) * fast_coef;
  if (slot_faded_out(s)) {
    s.active = 0;
    return false;
  }
  return true;
}

}  // namespace qlr::engine
