/*
 * Checks the plain state records of a synthesizer: their defaults, copying, per-key overrides,
 * tuning tables, modulation rules, enum names and snapshot values. Each test builds its own state
 * through the library's default functions or value initialization, so the tests share no data and
 * can run in any order. Most numeric checks are exact, which pins the order of the floating-point
 * arithmetic as well as its rough result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "state/host_snapshot.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {
namespace {

TEST(QuilloraStateDefault, IsTheStateOfANewSound) {
  const QuilloraState s = quillora_state_default();
  EXPECT_TRUE(s.quick[0].enabled);
  for (std::size_t i = 1; i < OSC_COUNT; ++i) EXPECT_FALSE(s.quick[i].enabled) << i;
  for (const OscConfig& o : s.quick) {
    EXPECT_EQ(o.gain, 0.5f);
    EXPECT_EQ(o.follow.target, -1);
    EXPECT_EQ(o.cymatics_source, CymaticsSource::kMix);
    EXPECT_FALSE(o.frequency_override.has_value());
  }
  for (const KeyTable& t : s.tuning) {
    // Twelve equal steps per octave around key 69 at 432: key 81 is 12 steps up, so 432 * 2 = 864,
    // and key 0 is 432 * 2^(-69/12), about 8.027.
    EXPECT_EQ(t[0], 8.027148026268367);
    EXPECT_EQ(t[1], 8.504467086790392);
    EXPECT_EQ(t[69], 432.0);
    EXPECT_EQ(t[81], 864.0);
  }
  EXPECT_EQ(s.base_freq, 432.0);
  EXPECT_EQ(s.base_note, 69);
  EXPECT_TRUE(s.custom_keys.empty());
  for (const ModRouting& r : s.mod_matrix) EXPECT_EQ(r, (ModRouting{0, 0, 0.0f, true, 0}));
  for (std::size_t i = 0; i < CUSTOM_WAVE_COUNT; ++i) {
    // The test is for presence, not content: a slot holding an empty list or name would still
    // count as set and fail.
    EXPECT_FALSE(s.custom_wavetables[i] || s.custom_wavetable_names[i] || s.custom_wavetable_paths[i] ||
                 s.tuning_label[i]);
  }
  for (std::size_t i = 0; i < LFO_WAVE_COUNT; ++i) {
    EXPECT_EQ(s.lfo_mode[i], 0);
    EXPECT_FALSE(s.lfo_wavetables[i] || s.lfo_wavetable_names[i] || s.lfo_wavetable_paths[i]);
  }
}

TEST(QuilloraStateClone, SharesNothingWithTheSource) {
  QuilloraState s = quillora_state_default();
  s.custom_wavetables[1] = SampleList{0.25f, -0.5f};
  s.lfo_wavetable_names[2] = "wobble";
  custom_keys_insert(s.custom_keys, 60, osc_set_default());

  QuilloraState copy = quillora_state_clone(s);
  // Equality has to hold before the writes below, so that any later difference can only come from
  // them.
  ASSERT_EQ(copy, s);
  copy.custom_wavetables[1]->push_back(1.0f);
  *copy.lfo_wavetable_names[2] = "other";
  // The override's gain starts at 0.5 from osc_set_default, so a shared key entry would show up in
  // the source as 0.1.
  custom_key_lookup(copy.custom_keys, 60)->at(0).gain = 0.1f;

  EXPECT_EQ(s.custom_wavetables[1]->size(), 2u);
  EXPECT_EQ(*s.lfo_wavetable_names[2], "wobble");
  EXPECT_EQ(custom_key_lookup(s.custom_keys, 60)->at(0).gain, 0.5f);
}

TEST(CustomKeys, InsertReplacesAndReturnsTheOldSet) {
  CustomKeys keys;
  OscSet first = osc_set_default();
  OscSet second = osc_set_default();
  // One changed octave makes the two sets unequal, so the checks can tell the returned old set
  // from the stored new one.
  second[2].octave = -2;

  EXPECT_FALSE(custom_keys_insert(keys, 255, first).has_value());
  const std::optional<OscSet> replaced = custom_keys_insert(keys, 255, second);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(*replaced, first);
  ASSERT_NE(custom_key_lookup(keys, 255), nullptr);
  EXPECT_EQ(*custom_key_lookup(keys, 255), second);
  // Lookup matches the exact key; a neighbour yields null, not the nearest entry.
  EXPECT_EQ(custom_key_lookup(keys, 254), nullptr);
  EXPECT_EQ(keys.size(), 1u);
}

TEST(CustomKeys, AKeyPlaysItsOverrideElseQuick) {
  QuilloraState s = quillora_state_default();
  OscSet meta = osc_set_default();
  meta[0].gain = 0.9f;
  custom_keys_insert(s.custom_keys, 60, meta);
  EXPECT_EQ(osc_set_for_key(s, 60)[0].gain, 0.9f);
  // Comparing addresses proves that a key without an override gets a reference to the state's own
  // quick set, not a copy, so the result must not outlive the state.
  EXPECT_EQ(&osc_set_for_key(s, 61), &s.quick);
}

TEST(KeyTableComplete, ContinuesTheLastInterval) {
  const KeyTable empty = key_table_complete({});
  EXPECT_EQ(empty[0], 8.027148026268367);
  EXPECT_EQ(empty[1], 8.504467086790392);
  EXPECT_EQ(empty[69], 431.9999999999916);  // built by repeated multiplication, not exp2
  const KeyTable def = key_table_default();
  // The tolerance is relative: at key 69 it allows about 4.3e-10, while the drift from repeated
  // multiplication is about 8.4e-12.
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) EXPECT_NEAR(empty[k], def[k], def[k] * 1e-12) << k;

  const std::vector<double> octaves{100.0, 200.0};
  const KeyTable doubled = key_table_complete(octaves);
  // The last ratio, 200 / 100 = 2, carries on upwards, so key 3 is 800. Doubling is exact in
  // binary, which permits strict equality.
  for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(doubled[k], 100.0 * std::exp2(double(k))) << k;

  const std::vector<double> one{440.0};
  const KeyTable single = key_table_complete(one);
  EXPECT_EQ(single[0], 440.0);
  // With a single entry, key 1 comes from the default table, and the ratio of those two keys then
  // drives the rest, here a steep fall from 440.
  EXPECT_EQ(single[1], 8.504467086790392);
  EXPECT_EQ(single[2], 8.504467086790392 * (8.504467086790392 / 440.0));

  const std::vector<double> zeros{0.0, 0.0};
  // Dividing 0 by 0 would give NaN, which fails this comparison, so the table must stay at zero
  // throughout.
  for (double f : key_table_complete(zeros)) EXPECT_EQ(f, 0.0);

  // A non-positive entry restarts with a semitone step.
  const std::vector<double> negative{-1.0, 10.0};
  EXPECT_EQ(key_table_complete(negative)[2], 10.0 * 1.0594630943592953);

  std::vector<double> long_list(200);
  for (std::size_t i = 0; i < long_list.size(); ++i) long_list[i] = double(i + 1);
  // Entries past the table's end are dropped: key 127 holds the 128th value, and the remaining 72
  // are ignored.
  const KeyTable cut = key_table_complete(long_list);
  EXPECT_EQ(cut[0], 1.0);
  EXPECT_EQ(cut[127], 128.0);
}

TEST(ModPolarity, ShapesTheSourceByItsKind) {
  struct Case {
    std::uint8_t pol;
    bool bipolar;
    float v;
    float want;
  };
  // MIRROR maps a unipolar v to 2v - 1, so 0.25 becomes -0.5; UNI maps a bipolar v to (v + 1) / 2,
  // so -0.5 becomes 0.25. A source already of the wanted kind passes unchanged.
  const Case cases[] = {
      {0, true, -0.5f, -0.5f}, {0, false, 0.25f, 0.25f},  // native
      {1, true, -0.5f, -0.5f}, {1, false, 0.25f, -0.5f},  // MIRROR: unipolar swings both ways
      {2, true, -0.5f, 0.25f}, {2, false, 0.25f, 0.25f},  // UNI: bipolar pushes one way
      {3, true, -0.5f, -0.5f}, {3, false, 0.25f, 0.25f},  // others act as native
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mod_polarity_apply(c.pol, c.bipolar, c.v), c.want) << int(c.pol) << " " << c.bipolar;
  }
  EXPECT_TRUE(mod_source_is_bipolar(1) && mod_source_is_bipolar(3) && mod_source_is_bipolar(9));
  EXPECT_FALSE(mod_source_is_bipolar(4) || mod_source_is_bipolar(13) || mod_source_is_bipolar(0));
  EXPECT_EQ(mod_polarity_next(0), 1);
  // Stepping wraps from 2 back to 0, so it never yields the stray value 3.
  EXPECT_EQ(mod_polarity_next(2), 0);
  // A zero amount or a cleared flag is each enough to make a routing inactive; the third case has
  // neither.
  EXPECT_FALSE(mod_routing_is_live(ModRouting{1, 0, 0.0f, true, 0}));
  EXPECT_FALSE(mod_routing_is_live(ModRouting{1, 0, 0.5f, false, 0}));
  EXPECT_TRUE(mod_routing_is_live(ModRouting{1, 0, 0.5f, true, 0}));
}

TEST(EnumNames, RoundTripExactlyAndNameStrayValuesAsTheFirst) {
  for (std::size_t i = 0; i < FOLLOW_MODE_NAMES.size(); ++i) {
    // The cast ties each name's position to its enum value, so reordering one without the other
    // breaks the round trip.
    EXPECT_EQ(follow_mode_from_name(FOLLOW_MODE_NAMES[i]), static_cast<FollowMode>(i));
  }
  EXPECT_EQ(cymatics_source_from_name("Z"), CymaticsSource::kZ);
  EXPECT_FALSE(channel_target_from_name("left").has_value());
  // Parsing does not trim: a trailing space makes the name unknown, and unknown names give an
  // empty result instead of a fallback.
  EXPECT_FALSE(math_op_from_name("Add ").has_value());
  EXPECT_EQ(math_op_name(static_cast<MathOp>(9)), "Add");
}

TEST(SnapshotDefaults, MatchTheAbsentKeyValues) {
  const MotusSnapshot m{};
  EXPECT_EQ(m.env[0].decay_ms, 1.0f);
  EXPECT_EQ(m.env[0].release_ms, 80.0f);
  // Envelope defaults depend on the index: decay is 1 ms for the first and 300 ms for the fourth.
  EXPECT_EQ(m.env[3].decay_ms, 300.0f);
  EXPECT_EQ(m.lfo[2].den, 4u);
  EXPECT_EQ(m.filter_cutoff, 2000.0f);
  const VisualSettings v{};
  EXPECT_EQ(v.sand_tint[1], 0.855f);
  EXPECT_TRUE(v.conus_rays);
  VisualSettings nan = v;
  nan.exposure = NAN;
  EXPECT_NE(nan, nan);  // a NaN never compares equal
}

}  // namespace
}  // namespace qlr
