#include "engine/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace qlr::engine
