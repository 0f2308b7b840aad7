#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "engine/harness.hpp"
#include "engine/voice_envelope.hpp"

namespace qlr::engine {
namespace {

using testing::channel;
using testing::measure_frequency;
using testing::OfflineEngine;
using testing::peak;

using testing::kRate;

const VoiceSlot& slot(OfflineEngine& h, std::size_t key, std::size_t osc, std::size_t s) {
  return (*h.engine().voices)[key][osc][s];
}

TEST(Voices, KeysSoundAtTheirTableFrequencies) {
  for (auto [key, hz] : {std::pair{69, 432.0}, {81, 864.0}, {57, 216.0}}) {
    OfflineEngine h(kRate);
    h.note_on(0, static_cast<std::uint8_t>(key));
    const auto frames = h.render(24000);
    EXPECT_NEAR(measure_frequency(channel(frames, &Frame::l, 2400), kRate), hz, 0.02) << key;
    EXPECT_NEAR(measure_frequency(channel(frames, &Frame::r, 2400), kRate), hz, 0.02) << key;
    // One centred sub-voice at gain 0.5: sample x cos(pi/4) x 0.5; the visual channels follow (Mix).
    EXPECT_NEAR(peak(frames, 2400), 0.5f * std::cos(std::numbers::pi_v<float> / 4), 2e-3f);
    EXPECT_EQ(frames[5000].x, frames[5000].l);
    EXPECT_EQ(frames[5000].y, frames[5000].r);
  }
}

/// A released note fades all the way out before its slot ends: the last 5 ms before the output
/// turns to exact zeros stay below -60 dBFS, then the key leaves the list. The slot's smoothed
/// amplitude lags the release by a few milliseconds, so ending at the release count cut it off.
TEST(Voices, ReleaseFadesOutBeforeTheSlotEndsInExactZeros) {
  constexpr std::size_t kRelease = 3840;  // 80 ms at 48 kHz
  constexpr std::size_t kFiveMs = 240;
  for (float velocity : {1.0f, 0.5f}) {
    OfflineEngine h(kRate);
    h.note_on(0, 60, velocity);
    h.note_off(4800, 60);
    const auto frames = h.render(4800 + kRelease + 4800);
    EXPECT_GT(peak(frames, 4800, 4900), 0.1f * velocity);
    std::size_t silent_from = frames.size();
    while (silent_from > 0 && frames[silent_from - 1].l == 0.0f && frames[silent_from - 1].r == 0.0f)
      --silent_from;
    ASSERT_GT(silent_from, 4800 + kFiveMs) << velocity;
    const float last = peak(frames, silent_from - kFiveMs, silent_from);
    EXPECT_LT(last, 1e-3f) << velocity << ": " << 20.0f * std::log10(last) << " dBFS";
    EXPECT_LT(silent_from, 4800 + kRelease + 2400) << velocity;  // within 50 ms of the release's end
    EXPECT_EQ(h.engine().sounding_count, 0u) << velocity;
    EXPECT_EQ(h.engine().shared->sounding_key_bits[1].load(), 0u) << velocity;
  }
}

TEST(Voices, StackReusesTheQuietestSlotAndRestartCutsTails) {
  OfflineEngine h(kRate);
  h.controls().envelopes[0].release = 2000.0f;
  for (int i = 0; i < 3; ++i) {
    h.note_on(i * 2000, 60);
    h.note_off(i * 2000 + 1000, 60);
  }
  h.render(6000);
  for (std::size_t s = 0; s < 3; ++s) ASSERT_TRUE(slot(h, 60, 0, s).releasing());
  // Slot 0 has released longest: it is the quietest and takes the fourth strike.
  h.note_on(6000, 60);
  h.render(1);
  EXPECT_FALSE(slot(h, 60, 0, 0).releasing());
  EXPECT_TRUE(slot(h, 60, 0, 1).releasing() && slot(h, 60, 0, 2).releasing());

  h.engine().shared->stack_mode.store(0);
  h.note_on(7000, 60);
  h.render(1000);
  EXPECT_TRUE(slot(h, 60, 0, 0).active);
  EXPECT_FALSE(slot(h, 60, 0, 1).active || slot(h, 60, 0, 2).active);
}

TEST(Voices, ChokeFadesOtherKeysReleaseTails) {
  OfflineEngine h(kRate);
  h.controls().envelopes[0].release = 3000.0f;
  h.engine().shared->choke_mode.store(1);
  for (std::uint8_t k : {60, 62, 64, 65}) h.note_on(0, k);
  for (std::uint8_t k : {60, 62, 64}) h.note_off(100, k);
  h.note_on(200, 67);
  h.render(201);
  for (std::uint8_t k : {60, 62, 64}) {
    EXPECT_EQ(slot(h, k, 0, 0).fade_total, 960u) << int(k);  // 20 ms at 48 kHz
    EXPECT_EQ(slot(h, k, 0, 0).fade_left, 960u - 1) << int(k);
  }
  EXPECT_EQ(slot(h, 65, 0, 0).fade_left, 0u);  // held: untouched
  // The fade, then the smoothed amplitude following it to silence: a slot ends only once it is
  // silent, not while the amplitude still lags behind the fade.
  const std::uint32_t bound = 960 + slot_settle_samples(h.engine().fast_coef);
  float last_amp = 1.0f;
  for (std::uint32_t i = 0; i < bound && slot(h, 60, 0, 0).active; ++i) {
    last_amp = slot(h, 60, 0, 0).amp;
    h.render(1);
  }
  EXPECT_LT(last_amp, 2 * SILENT_AMP);
  for (std::uint8_t k : {60, 62, 64}) EXPECT_FALSE(slot(h, k, 0, 0).active) << int(k);
}

TEST(Notes, SustainAndSostenutoKeepReleasedKeys) {
  OfflineEngine h(kRate);
  h.cc(0, 64, 1.0f);
  h.note_on(0, 60);
  h.note_off(100, 60);
  h.render(200);
  EXPECT_FALSE(slot(h, 60, 0, 0).releasing());
  EXPECT_TRUE(h.engine().sustained_keys.test(60));
  h.cc(200, 64, 0.0f);
  h.render(1);
  EXPECT_TRUE(slot(h, 60, 0, 0).releasing());

  OfflineEngine s(kRate);
  s.note_on(0, 60);
  s.note_on(0, 64);
  s.cc(10, 66, 1.0f);
  s.note_on(20, 67);
  for (std::uint8_t k : {60, 64, 67}) s.note_off(30, k);
  s.render(40);
  EXPECT_FALSE(slot(s, 60, 0, 0).releasing());
  EXPECT_FALSE(slot(s, 64, 0, 0).releasing());
  EXPECT_TRUE(slot(s, 67, 0, 0).releasing());
  s.cc(40, 66, 0.0f);
  s.render(1);
  EXPECT_TRUE(slot(s, 60, 0, 0).releasing() && slot(s, 64, 0, 0).releasing());
}

TEST(Notes, NoteValuesSoftPedalAndKeyWords) {
  OfflineEngine h(kRate);
  h.cc(0, 67, 1.0f);
  h.note_on(0, 124, 1.0f);
  h.render(1);
  const SynthEngine& e = h.engine();
  EXPECT_FLOAT_EQ(e.note_values.velocity, 0.6f);
  EXPECT_FLOAT_EQ(slot(h, 124, 0, 0).level, 0.6f);
  EXPECT_EQ(e.note_values.keytrack, 1.0f);
  EXPECT_FLOAT_EQ(e.mod_source_values[7], 0.6f);
  EXPECT_EQ(e.shared->last_key.load(), 256u + 124u);
  EXPECT_EQ(e.shared->sounding_key_bits[3].load(), 1u << (124 - 96));
  h.note_on(1, 0);
  h.note_off(1, 100);  // never held: still lowers the held count
  h.render(1);
  EXPECT_EQ(h.engine().note_values.keytrack, -0.9375f);
  EXPECT_EQ(h.engine().held_count, 1u);
  EXPECT_EQ(h.engine().shared->last_key.load() >> 8, 2u);
}

TEST(Notes, PitchBendReachesTwoSemitonesAtRangeTwo) {
  struct Case {
    float value;
    float target;
    double hz;
  } cases[] = {{0.5f, 0.0f, 432.0},
               {1.0f, 1.0f, 432.0 * std::exp2(2.0 / 12.0)},
               {0.0f, -1.0f, 432.0 * std::exp2(-2.0 / 12.0)}};
  for (const Case& c : cases) {
    OfflineEngine h(kRate);
    h.note_on(0, 69);
    h.at(0, {static_cast<std::uint8_t>(NoteKind::kPitchBend), 0, c.value});
    h.at(0, {static_cast<std::uint8_t>(NoteKind::kPitchBend), 0, std::nanf("")});  // ignored
    const auto frames = h.render(24000);
    EXPECT_EQ(h.engine().bend.target, c.target);
    EXPECT_NEAR(measure_frequency(channel(frames, &Frame::l, 4800), kRate), c.hz, 0.03) << c.value;
  }
}

TEST(Notes, AllNotesOffControllers) {
  OfflineEngine h(kRate);
  h.cc(0, 1, 0.7f);
  h.cc(0, 64, 1.0f);
  h.note_on(0, 60);
  h.note_on(0, 62);
  h.note_off(10, 60);
  h.cc(20, 121, 0.0f);  // resets controllers, releases the sustained key
  h.render(30);
  EXPECT_TRUE(slot(h, 60, 0, 0).releasing());
  EXPECT_FALSE(slot(h, 62, 0, 0).releasing());
  EXPECT_EQ(h.engine().controllers.mod_wheel, 0.0f);

  for (std::uint8_t controller : {120, 123}) {
    OfflineEngine a(kRate);
    a.cc(0, 1, 0.7f);
    a.note_on(0, 60);
    a.note_on(0, 62);
    a.cc(10, controller, 0.0f);
    a.render(20);
    EXPECT_TRUE(slot(a, 60, 0, 0).releasing() && slot(a, 62, 0, 0).releasing()) << int(controller);
    EXPECT_EQ(a.engine().controllers.mod_wheel, 0.7f);
    EXPECT_EQ(a.engine().held_count, 0u);
    EXPECT_EQ(a.engine().shared->sounding_key_bits[1].load(), 0u);
  }
}

TEST(Follow, RulesAndLoopsResolve) {
  auto e = synth_engine_new();
  auto follow = [&](std::size_t osc, FollowMode mode, int target) {
    e->quick_set[osc].follow.mode = mode;
    e->quick_set[osc].follow.target = target;
  };
  // 0 follows 1 at 2:1 and 1 follows 0: the loop comes back to 0 once and takes its own base.
  follow(0, FollowMode::kRatio, 1);
  e->quick_set[0].follow.ratio_num = 2;
  follow(1, FollowMode::kRatio, 0);
  e->quick_set[1].follow.ratio_den = 0;  // counts as 1
  EXPECT_DOUBLE_EQ(resolve_follow_frequency(*e, 69, 0, 0), 864.0);
  EXPECT_DOUBLE_EQ(resolve_follow_frequency(*e, 69, 1, 0), 864.0);

  struct Case {
    MathOp op;
    double constant;
    double expect;
  } cases[] = {{MathOp::kAdd, 8.0, 440.0},
               {MathOp::kSub, 500.0, 0.0},
               {MathOp::kMul, 0.5, 216.0},
               {MathOp::kDiv, 1e-10, 432.0},
               {MathOp::kDiv, 2.0, 216.0}};
  follow(3, FollowMode::kMath, 2);
  for (const Case& c : cases) {
    e->quick_set[3].follow.math_op = c.op;
    e->quick_set[3].follow.math_constant = c.constant;
    EXPECT_DOUBLE_EQ(resolve_follow_frequency(*e, 69, 3, 0), c.expect) << int(c.op);
  }
  e->quick_set[3].octave = -1;
  EXPECT_DOUBLE_EQ(resolve_follow_frequency(*e, 69, 3, 0), 108.0);
}

TEST(Unison, SevenSubVoicesAreNormalised) {
  OfflineEngine one(kRate), seven(kRate);
  seven.engine().quick_set[0].unison_voices = 7;
  seven.engine().quick_set[0].unison_detune = 0.0f;
  seven.engine().quick_set[0].unison_spread = 1.0f;
  one.note_on(0, 69);
  seven.note_on(0, 69);
  const auto a = one.render(9600);
  const auto b = seven.render(9600);
  const VoiceSlot& s = slot(seven, 69, 0, 0);
  const float positions[] = {-1.0f, -2.0f / 3, -1.0f / 3, 0.0f, 1.0f / 3, 2.0f / 3, 1.0f};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(s.unison_pos[k], positions[k], 1e-6);
  // Equal frequencies at the golden start phases: the left sum has amplitude
  // |sum of g_k e^(i 2 pi phi_k)| / sqrt(7) relative to one centred voice.
  std::complex<double> left{};
  const auto phases = unison_phases(0.0);
  for (std::size_t k = 0; k < 7; ++k)
    left += std::sqrt(1.0 - positions[k]) * std::polar(1.0, 2.0 * std::numbers::pi * phases[k]);
  const double expect = std::abs(left) / std::sqrt(7.0);
  float pa = 0.0f, pb = 0.0f;
  for (std::size_t i = 4800; i < 9600; ++i) {
    pa = std::max(pa, std::fabs(a[i].l));
    pb = std::max(pb, std::fabs(b[i].l));
  }
  EXPECT_NEAR(pb / pa, expect, 2e-3);
}

/// Renders a key whose oscillator `carrier` takes AM from `source`, and the same without AM.
void expect_am_order(std::size_t carrier, std::size_t source, bool previous_frame) {
  auto setup = [&](OfflineEngine& h, bool am) {
    OscSet& q = h.engine().quick_set;
    q[0].enabled = false;
    q[carrier].enabled = true;
    q[source].wavetable_idx = 1;  // a saw, so that the product is not symmetric
    q[carrier].osc_mod_mode[source] = 1;
    q[carrier].osc_mod_amount[source] = am ? 1.0f : 0.0f;
    q[source].cymatics_source = CymaticsSource::kNone;
    h.engine().quick_set[source].enabled = !am;  // with AM the source runs only as a modulator
    h.note_on(0, 60);
  };
  OfflineEngine with(kRate), without(kRate);
  setup(with, true);
  setup(without, false);
  // Without AM the source is enabled and heard; isolate the carrier via its visual feed.
  std::vector<Frame> a, b;
  std::vector<float> src;
  for (int i = 0; i < 2000; ++i) {
    const float before = (*with.engine().osc_outputs)[60][source][0];
    a.push_back(with.render(1)[0]);
    b.push_back(without.render(1)[0]);
    src.push_back(previous_frame ? before : (*with.engine().osc_outputs)[60][source][0]);
  }
  for (int i = 500; i < 2000; ++i) ASSERT_NEAR(a[i].x, b[i].x * src[i], 1e-6) << i;
}

TEST(CrossModulation, AmFromAHigherOscillatorUsesThePreviousFrame) {
  expect_am_order(0, 3, true);
  expect_am_order(3, 0, false);
}

TEST(CrossModulation, DisabledModulatorRunsAndIsHeardOnlyThroughTheCarrier) {
  OfflineEngine h(kRate);
  OscSet& q = h.engine().quick_set;
  q[0].osc_mod_mode[1] = 0;  // FM from oscillator 2
  q[0].osc_mod_amount[1] = 0.2f;
  h.note_on(0, 60);
  const auto frames = h.render(4800);
  EXPECT_TRUE(slot(h, 60, 1, 0).active);
  EXPECT_NE((*h.engine().osc_outputs)[60][1][0], 0.0f);
  // The carrier's frequency moves: its rising crossings no longer match the key.
  EXPECT_GT(std::fabs(measure_frequency(channel(frames, &Frame::l, 480), kRate) - 261.6), 1.0);
}

TEST(Bwe, SplitsTheChannelsAroundTheFrequency) {
  OfflineEngine h(kRate);
  h.engine().key_tables[0][69] = 200.0;
  h.engine().quick_set[0].follow.mode = FollowMode::kBwe;
  h.engine().quick_set[0].follow.bwe_delta_hz = 8.0f;
  h.note_on(0, 69);
  const auto frames = h.render(48000);
  EXPECT_NEAR(measure_frequency(channel(frames, &Frame::l, 2400), kRate), 196.0, 0.01);
  EXPECT_NEAR(measure_frequency(channel(frames, &Frame::r, 2400), kRate), 204.0, 0.01);
  h.engine().quick_set[0].follow.mode = FollowMode::kNone;
  h.render(48000);
  const VoiceSlot& s = slot(h, 69, 0, 0);
  EXPECT_EQ(s.phase_r[0], s.phase_l[0]);
}

TEST(Voices, SwitchingAnOscillatorOffSilencesItAtOnce) {
  OfflineEngine h(kRate);
  h.note_on(0, 60);
  h.render(2400);
  EngineMessage off = msg::SetQuick{0, QuickChange::of_switch(QuickKind::kEnabled, false)};
  h.send(std::move(off));
  const auto frames = h.render(4800 + slot_settle_samples(h.engine().fast_coef));
  EXPECT_EQ(peak(frames), 0.0f);
  EXPECT_FALSE(slot(h, 60, 0, 0).active);
}

// A choked tail that has faded out but whose amplitude still settles is a released slot like any
// other: FIXED mode switched on then revives it, and it drones on.
TEST(FixedMode, RevivesAChokedTailThatStillSettles) {
  OfflineEngine h(kRate);
  h.controls().envelopes[0].release = 3000.0f;
  h.engine().shared->choke_mode.store(1);
  h.note_on(0, 69);
  h.note_off(100, 69);
  h.note_on(200, 60);
  h.note_off(300, 60);
  h.render(200 + 960 + 20);  // the choke's fade is over, the amplitude not yet silent
  ASSERT_TRUE(slot(h, 69, 0, 0).active);
  set_fixed_mode(h.engine(), true);
  h.render(4800);
  EXPECT_TRUE(slot(h, 69, 0, 0).active);
  EXPECT_FALSE(slot(h, 69, 0, 0).releasing());
  EXPECT_NEAR(slot(h, 69, 0, 0).amp, 1.0f, 1e-3f);
}

TEST(FixedMode, DronesOnTheFixedKeyAndNotesStartNothing) {
  OfflineEngine h(kRate);
  set_fixed_mode(h.engine(), true);
  h.engine().quick_set[0].frequency_override = 300.0;
  h.note_on(0, 60, 0.5f);
  const auto frames = h.render(24000);
  EXPECT_EQ(h.engine().fixed_key, 69);
  EXPECT_TRUE(slot(h, 69, 0, 0).active);
  EXPECT_FALSE(slot(h, 60, 0, 0).active);
  EXPECT_EQ(h.engine().note_values.velocity, 0.5f);
  EXPECT_NEAR(measure_frequency(channel(frames, &Frame::l, 2400), kRate), 300.0, 0.02);
  // A changed fixed frequency glides in log2 with the 20 ms glide.
  h.engine().quick_set[0].frequency_override = 600.0;
  h.render(48);
  const double gliding = h.engine().fixed_pitch[0].hz_now;
  EXPECT_GT(gliding, 300.0);
  EXPECT_LT(gliding, 600.0);
  set_fixed_mode(h.engine(), false);
  EXPECT_TRUE(slot(h, 69, 0, 0).releasing());
}

TEST(Determinism, TwoEnginesFedTheSameInputAreBitIdentical) {
  auto play = [](OfflineEngine& h) {
    OscSet& q = h.engine().quick_set;
    q[0].unison_voices = 5;
    q[1] = q[0];
    q[1].wavetable_idx = 8;  // noise
    q[1].enabled = true;
    q[2].enabled = true;
    q[2].wavetable_idx = 1;
    q[2].osc_mod_mode[0] = 2;
    q[2].osc_mod_amount[0] = 0.3f;
    h.controls().viva_amount = 0.8f;
    h.controls().viva_drift = 0.5f;
    for (int i = 0; i < 6; ++i) {
      h.note_on(i * 700, static_cast<std::uint8_t>(48 + 5 * i), 0.3f + 0.1f * i);
      h.note_off(i * 700 + 2000, static_cast<std::uint8_t>(48 + 5 * i));
    }
    h.at(1500, {static_cast<std::uint8_t>(NoteKind::kPitchBend), 0, 0.8f});
    return h.render(9600);
  };
  OfflineEngine a(kRate), b(kRate);
  const auto x = play(a);
  const auto y = play(b);
  ASSERT_EQ(x.size(), y.size());
  EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(Frame)), 0);
  EXPECT_GT(peak(x), 0.05f);
}

TEST(Guards, NonFiniteInputNeverReachesTheOutput) {
  const float inf = std::numeric_limits<float>::infinity();
  OfflineEngine h(kRate);
  OscSet& q = h.engine().quick_set;
  for (std::size_t o = 1; o < 4; ++o) q[o].enabled = true;
  h.engine().key_tables[0][60] = std::nan("");
  h.engine().key_tables[1][60] = HUGE_VAL;
  q[2].fine_tuning = std::nanf("");
  q[3].osc_mod_mode[2] = 0;
  q[3].osc_mod_amount[2] = 1.0f;
  q[3].follow = {FollowMode::kMath, 0, MathOp::kMul, std::nan(""), 1, 1, 0.0f};
  h.note_on(0, 60, std::nanf(""));
  h.note_on(0, 62, inf);
  h.note_on(0, 64, 1.0f);
  h.at(0, {static_cast<std::uint8_t>(NoteKind::kChannelPressure), 0, std::nanf("")});
  h.send(msg::SetQuick{1, QuickChange::of_float(QuickKind::kGain, inf)});
  h.send(msg::SetQuick{2, QuickChange::of_float(QuickKind::kPan, std::nanf(""))});
  h.send(msg::SetQuick{3, QuickChange::of_float(QuickKind::kUnisonDetune, std::nanf(""))});
  const auto frames = h.render(4800);
  for (const Frame& f : frames)
    ASSERT_TRUE(std::isfinite(f.l) && std::isfinite(f.r) && std::isfinite(f.x) && std::isfinite(f.y) &&
                std::isfinite(f.z));
  EXPECT_GT(peak(frames), 0.0f);
}

}  // namespace
}  // namespace qlr::engine

namespace qlr::engine {
namespace {

/// An engine whose keys 0..n-1 each hold one release tail; key k's tail is quieter the higher k.
std::unique_ptr<SynthEngine> engine_with_tails(std::size_t n) {
  auto e = synth_engine_new();
  engine_set_sample_rate(*e, 48000.0f);
  BlockControls c;
  c.envelopes[0].release = 1000.0f;
  set_envelope_params(*e, c);
  for (std::size_t k = 0; k < n; ++k) {
    VoiceSlot& s = (*e->voices)[k % 128][(k / 128) % 4][0];
    start_voice_slot(s, 1.0f, 0, 0, 0, 1);
    s.stage_level = 1.0f - 0.001f * static_cast<float>(k);
    s.release_left = 48000;
  }
  return e;
}

std::size_t fading(const SynthEngine& e) {
  std::size_t n = 0;
  for (const KeyVoice& kv : *e.voices)
    for (const OscVoice& ov : kv)
      for (const VoiceSlot& s : ov) n += s.fade_left > 0 ? 1 : 0;
  return n;
}

TEST(LoadShedding, EndsAQuarterOfTheTailsQuietestFirst) {
  for (auto [tails, shed] : {std::pair<std::size_t, std::size_t>{1, 1}, {10, 3}, {200, 32}}) {
    auto e = engine_with_tails(tails);
    shed_release_tails(*e);
    EXPECT_EQ(fading(*e), shed) << tails;
  }
  auto e = engine_with_tails(10);
  VoiceSlot& held = (*e->voices)[9][0][0];
  held.release_left = 0;                                                   // the quietest is held, not a tail
  (*e->voices)[8][0][0].fade_left = (*e->voices)[8][0][0].fade_total = 5;  // already fading
  e->shared->choke_ms.store(std::nanf(""));
  shed_release_tails(*e);
  EXPECT_EQ(held.fade_left, 0u);
  // Eight tails are left: the two quietest fade over 20 ms.
  for (std::size_t k : {6, 7}) EXPECT_EQ((*e->voices)[k][0][0].fade_total, 960u) << k;
  EXPECT_EQ((*e->voices)[5][0][0].fade_left, 0u);
  e->shared->choke_ms.store(0.2f);
  EXPECT_EQ(tail_fade_length(*e), 48u);  // held to 1 ms
}

TEST(LoadShedding, EqualTailsGoLowestKeyFirst) {
  auto e = engine_with_tails(4);
  for (std::size_t k = 0; k < 4; ++k) (*e->voices)[k][0][0].stage_level = 0.5f;
  shed_release_tails(*e);
  EXPECT_GT((*e->voices)[0][0][0].fade_left, 0u);
  EXPECT_EQ(fading(*e), 1u);
}

/// Held keys that have settled render their frames on the settled paths; a new gain or pan, which
/// acts after the sub-voices are summed, glides there too instead of sending every slot back to
/// the full render.
TEST(Settled, GainAndPanChangesKeepHeldKeysOnTheSettledPaths) {
  struct Case {
    const char* name;
    void (*change)(OscConfig&);
  };
  const Case cases[] = {
      {"gain", [](OscConfig& c) { c.gain = 0.9f; }},
      {"pan", [](OscConfig& c) { c.pan = -0.7f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineEngine h(kRate, 256, true);
    SynthEngine& e = h.engine();
    for (OscConfig& o : e.quick_set) {
      o.enabled = true;
      o.unison_voices = 7;
    }
    for (std::uint8_t n = 0; n < 8; ++n) h.note_on(0, static_cast<std::uint8_t>(50 + 2 * n), 0.5f);
    h.render(20000);
    const std::uint64_t before = e.render_scratch->slot_frames_in_full;
    h.render(512);
    ASSERT_EQ(e.render_scratch->slot_frames_in_full, before) << "the keys have settled";
    c.change(e.quick_set[0]);
    c.change(e.quick_set[3]);
    const std::vector<Frame> out = h.render(2048);
    EXPECT_EQ(e.render_scratch->slot_frames_in_full, before);
    EXPECT_GT(peak(out), 0.01f);
  }
}

/// From amp_sounding_through's amplitude, a slot following level 0 at any rate is still above
/// silence after that many samples, and the bound is not far above the exact one.
TEST(Voices, AmplitudeSoundingThroughAChunkStaysAboveSilence) {
  for (float rate : {8000.0f, 48000.0f, 192000.0f}) {
    const auto owner = synth_engine_new();
    SynthEngine& e = *owner;
    engine_set_sample_rate(e, rate);
    for (std::size_t frames : {1u, 100u, 128u}) {
      const float from = amp_sounding_through(e.fast_coef, frames);
      float amp = from;
      for (std::size_t j = 0; j < frames; ++j) amp += (0.0f - amp) * e.fast_coef;
      EXPECT_GE(amp, SILENT_AMP) << rate << " Hz, " << frames << " frames";
      EXPECT_LT(amp, 16 * SILENT_AMP) << rate << " Hz, " << frames << " frames";
    }
  }
}

/// Note-ons two frames apart reach only their own keys' voices: the keys already sounding render
/// across them, a run of frames at a time, instead of once between every two.
TEST(NoteRuns, NoteOnsApartLeaveOtherKeysRenderingWholeRuns) {
  OfflineEngine h(kRate, 256, true);
  SynthEngine& e = h.engine();
  for (std::uint8_t k = 0; k < 32; ++k) h.note_on(0, k, 0.3f);
  h.render(4096);
  for (std::uint8_t k = 0; k < 64; ++k)
    h.note_on(h.now() + 1 + 2 * k, static_cast<std::uint8_t>(40 + k), 0.3f);
  const std::uint64_t before = e.render_scratch->slot_runs;
  const std::vector<Frame> out = h.render(256);
  // Two runs of 128 frames: at most two runs for each of the 96 slots.
  EXPECT_LE(e.render_scratch->slot_runs - before, 2u * 96u);
  EXPECT_EQ(e.sounding_count, 96u);
  EXPECT_GT(peak(out), 0.01f);
}

}  // namespace
}  // namespace qlr::engine
