#include "engine/envelope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/voice_envelope.hpp"

namespace qlr::engine {
namespace {

TEST(EnvelopeTiming, ConvertsMillisecondsAndCurves) {
  struct Case {
    float ms;
    std::uint32_t samples;
  } cases[] = {{5.0f, 220},         {80.0f, 3528},      {0.0f, 1},
               {-10.0f, 1},         {std::nanf(""), 1}, {std::numeric_limits<float>::infinity(), 4294967295u},
               {1e12f, 4294967295u}};
  for (const Case& c : cases) EXPECT_EQ(envelope_samples(c.ms, 44100.0f), c.samples) << c.ms;

  EnvelopeControls controls;
  controls.sustain = 1.7f;
  controls.curve_a = 3.0f;
  controls.curve_d = -1.0f;
  controls.curve_r = 0.0005f;
  const EnvelopeTiming t = envelope_timing(controls, 44100.0f);
  EXPECT_EQ(t.sustain, 1.0f);
  EXPECT_EQ(t.curve_a, 3.0f);  // kept as given, only the exponent is clamped
  EXPECT_NEAR(t.exp_a, 5.656854f, 1e-5);
  EXPECT_NEAR(t.exp_d, 0.1767767f, 1e-6);
  // 0.0005 is a straight segment whatever its exponent says.
  EXPECT_EQ(shape_fraction(0.25f, t.curve_r, t.exp_r), 0.25f);
  EXPECT_NEAR(shape_fraction(0.25f, t.curve_a, t.exp_a), std::pow(0.25f, 5.656854f), 1e-7);
}

TEST(GlobalEnvelope, WalksItsStages) {
  EnvelopeControls controls;
  controls.attack = 0.0f;
  controls.decay = 0.0f;
  controls.sustain = 0.4f;
  controls.release = 1000.0f / 44100.0f * 4.0f;  // 4 samples
  const EnvelopeTiming t = envelope_timing(controls, 44100.0f);
  EnvelopeState s;
  EXPECT_EQ(envelope_step(s, t), 0.0f);  // idle stays put
  envelope_release(s);
  EXPECT_EQ(s.stage, EnvelopeStage::kIdle);

  envelope_retrigger(s);
  EXPECT_EQ(envelope_step(s, t), 1.0f);  // zero attack: full level at once
  EXPECT_EQ(s.stage, EnvelopeStage::kDecay);
  EXPECT_FLOAT_EQ(envelope_step(s, t), 0.4f);
  EXPECT_EQ(s.stage, EnvelopeStage::kSustain);
  EnvelopeTiming lower = t;
  lower.sustain = 0.2f;
  EXPECT_EQ(envelope_step(s, lower), 0.2f);  // a sustain change applies at once

  envelope_release(s);
  EXPECT_EQ(s.stage, EnvelopeStage::kRelease);
  EXPECT_FLOAT_EQ(envelope_step(s, lower), 0.15f);
  const float mid = envelope_step(s, lower);
  // A retrigger during the release starts the attack from the current level.
  envelope_retrigger(s);
  EXPECT_EQ(s.attack_start, mid);
  EnvelopeTiming slow = lower;
  slow.attack = 10;
  EXPECT_FLOAT_EQ(envelope_step(s, slow), mid + (1.0f - mid) * 0.1f);
}

TEST(GlobalEnvelope, ReleaseEndsIdleAtZero) {
  EnvelopeTiming t;
  t.release = 3;
  EnvelopeState s;
  s.stage = EnvelopeStage::kSustain;
  s.level = 0.9f;
  envelope_release(s);
  envelope_release(s);  // a second release does not restart the first
  EXPECT_FLOAT_EQ(envelope_step(s, t), 0.6f);
  EXPECT_FLOAT_EQ(envelope_step(s, t), 0.3f);
  EXPECT_EQ(envelope_step(s, t), 0.0f);
  EXPECT_EQ(s.stage, EnvelopeStage::kIdle);
}

/// A slot's envelope stepped many samples at a time gives each sample's level and leaves the slot
/// where stepping one sample at a time does, bit for bit: through every stage, the end of a
/// release, a fade, curved segments, lengths of one sample and a count already past its length.
TEST(VoiceEnvelope, StepsManySamplesAtATimeAsOneAtATime) {
  struct Case {
    const char* name;
    EnvelopeTiming timing;
    EnvelopePlace place;
  };
  EnvelopeTiming plain;
  plain.attack = 37;
  plain.decay = 90;
  plain.release = 211;
  plain.sustain = 0.55f;
  EnvelopeTiming curved = plain;
  curved.curve_a = curved.curve_r = 0.6f;
  curved.exp_a = curved.exp_r = curve_exponent(0.6f);
  EnvelopeTiming instant = plain;
  instant.attack = instant.decay = instant.release = 1;
  const Case cases[] = {
      {"attack from the start", plain, {0.0f, 0, 0, 0, 0, 0}},
      {"decay near its end", plain, {0.9f, 88, 0, 0, 0, 1}},
      {"attack count past a shortened length", plain, {0.7f, 60, 0, 0, 0, 0}},
      {"sustain", plain, {0.55f, 0, 0, 0, 0, 2}},
      {"release to its end and on", plain, {0.55f, 0, 150, 0, 0, 2}},
      {"release of 2 samples left", plain, {0.3f, 0, 2, 0, 0, 2}},
      {"release over", plain, {0.0f, 0, 1, 0, 0, 2}},
      {"fade during the attack", plain, {0.0f, 3, 0, 40, 50, 0}},
      {"curved attack and release", curved, {0.0f, 0, 0, 0, 0, 0}},
      {"curved release", curved, {0.8f, 0, 180, 0, 0, 2}},
      {"lengths of one sample", instant, {0.0f, 0, 0, 0, 0, 0}},
  };
  const ScaledLengths lengths{plain.attack, plain.decay, plain.release};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaledLengths n = c.timing.attack == 1 ? ScaledLengths{1, 1, 1} : lengths;
    for (std::size_t chunk : {1u, 3u, 8u, 128u}) {
      VoiceSlot one, many;
      for (VoiceSlot* s : {&one, &many}) {
        s->stage_level = c.place.stage_level;
        s->stage_count = c.place.stage_count;
        s->release_left = c.place.release_left;
        s->fade_left = c.place.fade_left;
        s->fade_total = c.place.fade_total;
        s->stage = c.place.stage;
      }
      std::array<float, 128> levels;
      for (std::size_t done = 0; done < 600; done += chunk) {
        step_envelope_levels(many, c.timing, n, levels.data(), chunk);
        for (std::size_t j = 0; j < chunk; ++j) {
          const float v = step_envelope_level(one, c.timing, n);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(levels[j]), std::bit_cast<std::uint32_t>(v))
              << "sample " << done + j << " in steps of " << chunk;
        }
        ASSERT_EQ(many.stage, one.stage);
        ASSERT_EQ(many.stage_count, one.stage_count);
        ASSERT_EQ(many.release_left, one.release_left);
        ASSERT_EQ(many.fade_left, one.fade_left);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(many.stage_level),
                  std::bit_cast<std::uint32_t>(one.stage_level));
      }
    }
  }
}

}  // namespace
}  // namespace qlr::engine
