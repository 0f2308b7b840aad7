// The oscillator drawer's rules without a window: summaries and the non-default tests of the seven
// sections, the frequency the drawer shows, and the small rules of the section bodies.

#include <gtest/gtest.h>

#include <cmath>

#include "gui/sound/drawer_rules.hpp"
#include "gui/sound/drawer_sections.hpp"
#include "gui/widgets/meta_overrides.hpp"

namespace qlr::sound {
namespace {

// Each group starts from a fresh OscConfig, so a non-default result can only come from the fields
// set just above it. The morph position is probed on both sides of its tolerance: 0.00005 away
// still counts as default, 0.0002 away does not.
TEST(DrawerRules, OscillatorAndMixSectionsUseTheirTolerance) {
  OscConfig o;
  o.wavetable_idx = 1;
  o.wt_pos = 0.25f;
  EXPECT_EQ(wave_section_summary("SAW", o), "SAW \u00b7 morph 0.25");
  o = OscConfig{};
  o.wt_pos = 0.00005f;
  EXPECT_FALSE(wave_section_non_default(o));
  o.wt_pos = 0.0002f;
  EXPECT_TRUE(wave_section_non_default(o));
  o = OscConfig{};
  o.gain = 0.50005f;
  EXPECT_FALSE(mix_section_non_default(o)) << "within 0.0001 of the default";
  o.env_src = 9;
  // The out-of-range envelope index 9 is held to the last one, index 3, and printed counting from
  // one, hence "env 4". The gain of 0.50005 rounds to 0.50 in the text.
  EXPECT_EQ(mix_section_summary(o), "gain 0.50 \u00b7 env 4");
  EXPECT_TRUE(mix_section_non_default(o));
  o = OscConfig{};
  o.phase = 0.5f;
  o.phase_target = ChannelTarget::kBoth;
  EXPECT_EQ(phase_section_summary(o), "0.50 \u00b7 L+R");
  EXPECT_TRUE(phase_section_non_default(o));
  o = OscConfig{};
  // Unlinking the delay is enough to mark the section as changed, with phase and target left at
  // their defaults.
  o.delay_linked = false;
  EXPECT_TRUE(phase_section_non_default(o));
  EXPECT_FALSE(phase_section_non_default(OscConfig{}));
}

TEST(DrawerRules, TuningSummaryRoundsCentsHalfToEven) {
  // The cents are the sum of fine tuning and pitch offset, and whether they appear is decided
  // before rounding: 0.49 is left out, while 0.25 + 0.25 = 0.5 appears although it rounds to +0c.
  // The halves are exact in a float, so 1.5 and 2.5 both really land on 2.
  const struct {
    float fine, offset;
    const char* want;
  } cases[] = {
      {0.49f, 0.0f, "432.00 Hz"},
      {0.25f, 0.25f, "432.00 Hz \u00b7 +0c"},
      {1.5f, 0.0f, "432.00 Hz \u00b7 +2c"},
      {2.5f, 0.0f, "432.00 Hz \u00b7 +2c"},
      {-7.5f, 0.0f, "432.00 Hz \u00b7 -8c"},
  };
  for (const auto& c : cases) {
    OscConfig o;
    o.fine_tuning = c.fine;
    o.pitch_offset = c.offset;
    EXPECT_EQ(tuning_section_summary(432.0, o), c.want) << c.fine;
  }
  OscConfig o;
  EXPECT_FALSE(tuning_section_non_default(o));
  // One field changes per fresh config, so each must mark the section by itself. The spelled-out
  // list type turns the lambdas, each of a different type, into one function pointer type.
  for (auto change : std::initializer_list<void (*)(OscConfig&)>{
           [](OscConfig& x) { x.octave = 1; }, [](OscConfig& x) { x.frequency_override = 100.0; },
           [](OscConfig& x) { x.fixed = true; }, [](OscConfig& x) { x.unison_voices = 2; },
           [](OscConfig& x) { x.unison_detune = 12.01f; }, [](OscConfig& x) { x.unison_spread = 0.6f; }}) {
    OscConfig x;
    change(x);
    EXPECT_TRUE(tuning_section_non_default(x));
  }
}

TEST(DrawerRules, TuningSummaryOfTheEditorStateFollowsTheKeyAndTheFixedFlag) {
  GuiState s;
  // The two flags passed to shown_frequency are the FIXED mode and META editing, in that order.
  EXPECT_EQ(tuning_section_summary(shown_frequency(s, 0, false, false).hz, s.working_osc[0]), "256.87 Hz");
  s.selected_key = 69;
  s.working_osc[0].fine_tuning = 7.5f;
  // Fine tuning acts twice here: it raises 432 Hz by 7.5 cents to 433.88 Hz, and it is named
  // again, rounded, as +8c.
  EXPECT_EQ(tuning_section_summary(shown_frequency(s, 0, false, false).hz, s.working_osc[0]), "433.88 Hz \u00b7 +8c");
  // "Osc Fixed" turned off keeps the frequency, and the key table plays again.
  s.working_osc[0].fine_tuning = 0;
  s.working_osc[0].frequency_override = 100.0;
  EXPECT_NEAR(shown_frequency(s, 0, false, false).hz, 432.0, 1e-9);
  s.working_osc[0].fixed = true;
  EXPECT_NEAR(shown_frequency(s, 0, false, false).hz, 100.0, 1e-9);
  s.working_osc[0].fixed = false;
  EXPECT_NEAR(shown_frequency(s, 0, true, false).hz, 100.0, 1e-9) << "FIXED: every oscillator its own frequency";
  EXPECT_NEAR(shown_frequency(s, 0, false, true).hz, 100.0, 1e-9) << "META: the key's own voice";
  // A followed target whose own fixed flag is off plays its table too.
  s.working_osc[1].frequency_override = 50.0;
  // Without its own override the oscillator follows OSC 2, whose kept 50 Hz must be ignored: 432 *
  // 3/2 = 648, where the override would have given 75.
  s.working_osc[0].frequency_override.reset();
  s.working_osc[0].follow = FollowConfig{.mode = FollowMode::kRatio, .target = 1, .ratio_num = 3, .ratio_den = 2};
  EXPECT_NEAR(shown_frequency(s, 0, false, false).hz, 648.0, 1e-9);
}

TEST(DrawerRules, FmAmSummaryNamesTheStrongestSource) {
  OscConfig o;
  EXPECT_EQ(fm_section_summary(o), "off");
  EXPECT_FALSE(fm_section_non_default(o));
  EXPECT_FALSE(fm_am_clear_enabled(o));
  // Strength is compared by magnitude, so 0.4 and -0.4 tie; the sign returns only in the printed
  // amount.
  o.osc_mod_amount = {0.0f, 0.4f, -0.4f, 0.0f};
  EXPECT_EQ(fm_section_summary(o), "OSC2 AM 0.40") << "a tie names the lower source";
  o.osc_mod_amount = {0.0f, -0.4f, 0.1f, 0.0f};
  EXPECT_EQ(fm_section_summary(o), "OSC2 AM -0.40");
  o.osc_mod_mode[1] = 0;
  EXPECT_EQ(fm_section_summary(o), "OSC2 FM -0.40");
  // Of the modes tried, only 0 reads as FM; the higher values 2 and 3 fall back to AM.
  for (uint8_t mode : {2, 3}) {
    o.osc_mod_mode[1] = mode;
    EXPECT_EQ(fm_section_summary(o), "OSC2 AM -0.40") << int(mode);
  }
  EXPECT_TRUE(fm_am_clear_enabled(o));
  OscConfig bypassed;
  bypassed.osc_mod_bypass = true;
  EXPECT_TRUE(fm_section_non_default(bypassed));
  OscConfig nan;
  // A NaN compares unequal to 0 but fails every ordered comparison, so a test of its magnitude
  // against a limit would leave CLEAR disabled with a NaN still stored.
  nan.osc_mod_amount[3] = std::nanf("");
  EXPECT_TRUE(fm_am_clear_enabled(nan)) << "a NaN is not 0";
}

TEST(DrawerRules, RoutesCountEveryUsedSlotInOrder) {
  ModMatrix m{};
  EXPECT_EQ(matrix_section_summary(m), "empty");
  // Slot 40 is filled before slot 3, so the list checked below has to come out in slot order, not
  // in the order of filling.
  m[40] = ModRouting{.source = 8, .dest = 1, .depth = 0.5f, .enabled = false};
  EXPECT_EQ(matrix_section_summary(m), "1 routing") << "a bypassed route counts";
  m[3] = ModRouting{.source = 42, .dest = 200};
  EXPECT_EQ(matrix_section_summary(m), "2 routings");
  const std::vector<FlaggedSlot> used = collect_flagged_slots(m);
  // Stops the test here on a wrong size, since the next lines index both elements.
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].slot, 3u);
  EXPECT_EQ(used[1].slot, 40u);
}

TEST(DrawerRules, FeedSectionAndEffectiveFrequency) {
  OscConfig o;
  EXPECT_EQ(feed_section_summary(o), "XY \u00b7 none");
  EXPECT_FALSE(feed_section_non_default(o));
  // This value is below the 0.0001 tolerance the gain enjoys, yet it must still mark the section.
  o.follow.math_constant = 0.00001;
  EXPECT_TRUE(feed_section_non_default(o)) << "follow settings compare exactly";
  o = OscConfig{};
  o.cymatics_source = CymaticsSource::kNone;
  o.follow.mode = FollowMode::kBwe;
  EXPECT_EQ(feed_section_summary(o), "off \u00b7 bwe");
  EXPECT_EQ(effective_frequency_text(440.0, 0.0), "440.00 Hz");
  EXPECT_EQ(effective_frequency_text(1234.567, 0.0), "1234.6 Hz");
  // The number of decimals is chosen from the unrounded value: 999.996 is below 1000 and keeps
  // two, even though it then prints as 1000.00.
  EXPECT_EQ(effective_frequency_text(999.996, 0.0), "1000.00 Hz");
  EXPECT_EQ(effective_frequency_text(432.0, 3.5), "432.00 \u00b13.5 Hz");
  // Ratio fields are held to 1 to 999, so a typed 0 cannot become a zero denominator.
  EXPECT_EQ(ratio_field_value(0), 1u);
  EXPECT_EQ(ratio_field_value(1000), 999u);
  EXPECT_EQ(ratio_field_value(7), 7u);
}

TEST(DrawerRules, PreviewFramesAndSummaryCut) {
  QuilloraState p;
  p.custom_wavetables[0] = SampleList(1000, 0.0f);
  p.custom_wavetables[1] = SampleList(4096, 0.0f);
  p.custom_wavetables[2] = SampleList(10000, 0.0f);
  // Wavetable indices 4 to 7 stand for custom slots 0 to 3. The counts fit whole frames of 2048
  // samples with a minimum of one: 1000 gives 1, 4096 gives 2, and 10000 gives 4 with the rest
  // dropped.
  EXPECT_EQ(preview_frame_count(p, 4), 1u);
  EXPECT_EQ(preview_frame_count(p, 5), 2u);
  EXPECT_EQ(preview_frame_count(p, 6), 4u);
  EXPECT_EQ(preview_frame_count(p, 7), 1u) << "an empty slot";
  EXPECT_EQ(preview_frame_count(p, 1), 1u);
  const auto width = [](std::string_view t) { return static_cast<float>(t.size()); };  // one per byte
  EXPECT_EQ(cut_to_width("gain 0.50", 20, width), "gain 0.50");
  EXPECT_EQ(cut_to_width("gain 0.50", 7, width), "gain\u2026");  // "gain" + "…" (3 bytes) = 7
}

TEST(DrawerRules, KeysWithAnOverrideOfOneOscillator) {
  const OscSet quick = osc_set_default();
  CustomKeys keys;
  EXPECT_TRUE(keys_with_osc_override(keys, 1, quick[1]).empty());
  // Key 60 holds a complete set of its own, but its oscillator 1 equals QUICK's, so having custom
  // settings is not enough to be listed; only the oscillator asked about is compared.
  keys[60] = quick;
  keys[60][2].gain = 0.1f;  // another oscillator differs
  keys[72] = quick;
  keys[72][1].pan = 0.5f;
  EXPECT_EQ(keys_with_osc_override(keys, 1, quick[1]), (std::vector<uint8_t>{72}));
}

}  // namespace
}  // namespace qlr::sound
