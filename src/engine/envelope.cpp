/*
 * Turns envelope settings into sample counts and curve exponents, then steps a global envelope
 * through its stages one sample at a time. Attack, decay and release compute the level afresh from
 * a shared counter, so rounding errors do not build up. Retrigger and release store the current
 * level first, so the new segment starts where the old one stood.
 */
#include "engine/envelope.hpp"

#include "common/numeric.hpp"

namespace qlr::engine {

std::uint32_t envelope_samples(float ms, float sample_rate) noexcept {
  // 5 ms at 44100 Hz is 220.5 samples, kept as 220.
  return saturating_cast<std::uint32_t>(nan_max(ms / 1000.0f * sample_rate, 1.0f));
}

float curve_exponent(float curve) noexcept { return std::exp2(safe_clamp(curve, -1.0f, 1.0f) * 2.5f); }

EnvelopeTiming envelope_timing(const EnvelopeControls& c, float sample_rate) noexcept {
  EnvelopeTiming t;
  t.attack = envelope_samples(c.attack, sample_rate);
  t.decay = envelope_samples(c.decay, sample_rate);
  t.release = envelope_samples(c.release, sample_rate);
  t.sustain = safe_clamp(c.sustain, 0.0f, 1.0f);
  t.curve_a = c.curve_a;
  t.curve_d = c.curve_d;
  t.curve_r = c.curve_r;
  t.exp_a = curve_exponent(c.curve_a);
  t.exp_d = curve_exponent(c.curve_d);
  t.exp_r = curve_exponent(c.curve_r);
  return t;
}

namespace {

float fraction(std::uint32_t counter, std::uint32_t length) noexcept {
  return static_cast<float>(counter) / static_cast<float>(length == 0 ? 1 : length);
}

}  // namespace

float envelope_step(EnvelopeState& s, const EnvelopeTiming& t) noexcept {
  switch (s.stage) {
    case EnvelopeStage::kAttack: {
      ++s.counter;
      const float f = nan_min(fraction(s.counter, t.attack), 1.0f);
      // Covers only the distance left to 1: from a start of 0.4, half way along a straight attack
      // gives 0.4 + 0.6 * 0.5 = 0.7.
      s.level = s.attack_start + (1.0f - s.attack_start) * shape_fraction(f, t.curve_a, t.exp_a);
      if (s.counter >= t.attack) {
        s.stage = EnvelopeStage::kDecay;
        // Decay counts with the same counter, so it has to begin at zero.
        s.counter = 0;
      }
      break;
    }
    case EnvelopeStage::kDecay: {
      ++s.counter;
      const float f = nan_min(fraction(s.counter, t.decay), 1.0f);
      s.level = 1.0f - (1.0f - t.sustain) * shape_fraction(f, t.curve_d, t.exp_d);
      if (s.counter >= t.decay) s.stage = EnvelopeStage::kSustain;
      break;
    }
    case EnvelopeStage::kSustain:
      s.level = t.sustain;
      break;
    case EnvelopeStage::kRelease: {
      ++s.counter;
      // The fraction still left, not the one elapsed: 25 samples into a straight release of 100
      // the level is 0.75 of release_start.
      const float f = safe_clamp(1.0f - fraction(s.counter, t.release), 0.0f, 1.0f);
      s.level = s.release_start * shape_fraction(f, t.curve_r, t.exp_r);
      if (s.counter >= t.release) {
        s.stage = EnvelopeStage::kIdle;
        s.level = 0.0f;
        return 0.0f;
      }
      break;
    }
    default:
      break;
  }
  return s.level;
}

void envelope_retrigger(EnvelopeState& s) noexcept {
  s.attack_start = s.level;
  s.stage = EnvelopeStage::kAttack;
  s.counter = 0;
}

void envelope_release(EnvelopeState& s) noexcept {
  // Without this a repeated release would restart the fade at full length from the level reached.
  if (s.stage == EnvelopeStage::kIdle || s.stage == EnvelopeStage::kRelease) return;
  s.release_start = s.level;
  s.stage = EnvelopeStage::kRelease;
  s.counter = 0;
}

}  // namespace qlr::engine
