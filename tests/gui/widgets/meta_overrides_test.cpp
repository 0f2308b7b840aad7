/*
 * Checks the per-key overrides of oscillator settings: how two oscillator records are compared,
 * and how an override is loaded, reset group by group, dropped for one oscillator, or cleared for
 * a whole key. An edit passes through three places that must stay in step: the working block shown
 * in the editor, the patch's map of custom keys, and the message queue to the engine. The tests
 * change the state through the edit functions, then read the working block, the map and the flags,
 * and drain the queue to see what was sent. A call that has nothing to change must leave both the
 * flags and the queue alone.
 */
#include "gui/widgets/meta_overrides.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/widgets/edit_fixture.hpp"

namespace qlr {
namespace {

using testing::EditFixture;
// A NaN is unequal even to itself, so it shows whether a comparison works on numbers or on raw
// bytes: two identical NaN bit patterns would pass a byte comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The pair 0.0 and -0.0 is the opposite trap to NaN: the bits differ but the numbers are equal.
TEST(OscConfigEq, FloatsCompareAsNumbers) {
  OscConfig a, b;
  a.gain = 0.0f;
  b.gain = -0.0f;
  EXPECT_TRUE(osc_config_eq(a, b)) << "0.0 equals -0.0";
  a.pan = b.pan = kNaN;
  EXPECT_FALSE(osc_config_eq(a, b)) << "a NaN never equals anything";
  // The NaN has to go first, or the comparisons below would be unequal whatever the frequency
  // holds.
  a.pan = b.pan = 0;
  // One record now holds a frequency and the other holds none, which counts as a difference;
  // equality returns once both hold 100.
  a.frequency_override = 100.0;
  EXPECT_FALSE(osc_config_eq(a, b));
  b.frequency_override = 100.0;
  EXPECT_TRUE(osc_config_eq(a, b));
  // A single differing element of the array is enough to make the records unequal.
  a.osc_mod_amount[3] = 0.5f;
  EXPECT_FALSE(osc_config_eq(a, b));
}

// Starts from two default records, edits one setting in the second, and asks every group from 0 to
// 16 whether it differs. Exactly the edited setting's group may say yes, so a setting compared
// under the wrong group, or under two, fails here.
TEST(GroupDiffers, EachGroupSeesOnlyItsOwnSettings) {
  struct Case {
    OverrideField field;
    // A plain function pointer is enough because the lambdas capture nothing. Each edit must move
    // its setting away from the default, otherwise its own group would report no difference.
    void (*edit)(OscConfig&);
  };
  // Delay appears twice because its group holds several settings: the link switch and the
  // right-hand delay must each be noticed on their own.
  const Case cases[] = {
      {OverrideField::Enabled, [](OscConfig& o) { o.enabled = !o.enabled; }},
      {OverrideField::Gain, [](OscConfig& o) { o.gain = kNaN; }},
      {OverrideField::Pan, [](OscConfig& o) { o.pan = 0.5f; }},
      {OverrideField::Phase, [](OscConfig& o) { o.phase = 0.25f; }},
      {OverrideField::PhaseTarget, [](OscConfig& o) { o.phase_target = ChannelTarget::kBoth; }},
      {OverrideField::Delay, [](OscConfig& o) { o.delay_linked = !o.delay_linked; }},
      {OverrideField::Delay, [](OscConfig& o) { o.delay_r = 0.1f; }},
      {OverrideField::Octave, [](OscConfig& o) { o.octave = 2; }},
      {OverrideField::FineTuning, [](OscConfig& o) { o.fine_tuning = 3; }},
      {OverrideField::PitchOffset, [](OscConfig& o) { o.pitch_offset = 3; }},
      {OverrideField::FrequencyOverride, [](OscConfig& o) { o.frequency_override = 50.0; }},
      {OverrideField::FollowTarget, [](OscConfig& o) { o.follow.target = 2; }},
      {OverrideField::FollowMode, [](OscConfig& o) { o.follow.mode = FollowMode::kBwe; }},
      {OverrideField::Ratio, [](OscConfig& o) { o.follow.ratio_den = 3; }},
      {OverrideField::Math, [](OscConfig& o) { o.follow.math_constant = 2.0; }},
      {OverrideField::BweDelta, [](OscConfig& o) { o.follow.bwe_delta_hz = 1.5f; }},
      {OverrideField::Wavetable, [](OscConfig& o) { o.wavetable_idx = 8; }},
      {OverrideField::CymaticsSource, [](OscConfig& o) { o.cymatics_source = CymaticsSource::kZ; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.field));
    OscConfig a, b;
    c.edit(b);
    // The bound is tied to the group numbering: a group added after 16 needs a higher limit here
    // and a case in the table above.
    for (int g = 0; g <= 16; ++g) {
      EXPECT_EQ(group_differs(a, b, static_cast<OverrideField>(g)), static_cast<OverrideField>(g) == c.field) << g;
    }
    // The engine's reset of the same group makes the two equal again.
    engine::reset_override_group(b, a, static_cast<uint8_t>(c.field));
    // This catches a group whose comparison and whose reset cover different settings: anything
    // compared but not copied back would leave the two records unequal.
    EXPECT_TRUE(osc_config_eq(a, b));
  }
  OscConfig a, b;
  // Both records hold a NaN here, so the group differs although the two were set alike.
  a.frequency_override = b.frequency_override = std::nan("");
  EXPECT_TRUE(group_differs(a, b, OverrideField::FrequencyOverride)) << "a NaN frequency differs";
  b.unison_voices = 5;
  b.wt_pos = 0.5f;
  b.env_src = 2;
  for (int g = 0; g <= 16; ++g) {
    // Group 9 is the frequency override, which still differs because of the NaN set above, so it
    // is left out of the check.
    if (g != 9) {
      EXPECT_FALSE(group_differs(a, b, static_cast<OverrideField>(g))) << "unison etc. have no group";
    }
  }
}

// Starts from a copy of QUICK, so oscillators 1 to 3 of key 60 carry no difference. Fine tuning is
// changed as well as gain, which lets a test reset one group and see that the other survives.
struct MetaFixture : EditFixture {
  // Key 60 overrides oscillator 0's gain; META editing on.
  MetaFixture() {
    OscSet set = state.patch.quick;
    set[0].gain = 0.9f;
    set[0].fine_tuning = 7.0f;
    state.patch.custom_keys[60] = set;
    // Loading comes last because the working block is filled from the map entry; the two flags
    // mean FIXED off and META on.
    load_working_osc_block(state, 60, false, true);
  }
};

TEST(MetaOverrides, LoadDifferAndResetOneGroup) {
  MetaFixture f;
  EXPECT_EQ(f.state.working_osc[0].gain, 0.9f);
  EXPECT_TRUE(differs_from_quick(f.state, 0, OverrideField::Gain));
  EXPECT_FALSE(differs_from_quick(f.state, 0, OverrideField::Pan));
  EXPECT_FALSE(differs_from_quick(f.state, 1, OverrideField::Gain));
  // Valid oscillators are 0 to 3; a higher index answers false instead of reading past the set.
  EXPECT_FALSE(differs_from_quick(f.state, 4, OverrideField::Gain));
  EXPECT_FALSE(f.state.patch_changed) << "loading sets no flag";
  EXPECT_TRUE(f.drain().empty()) << "loading sends nothing";

  // Copies one group from QUICK into the working block and into the key's entry, then queues one
  // message. The following checks cover each of these places.
  reset_to_quick(f.state, 0, OverrideField::FineTuning, *f.sender);
  EXPECT_EQ(f.state.working_osc[0].fine_tuning, 0.0f);
  EXPECT_EQ(f.state.working_osc[0].gain, 0.9f) << "only the group is reset";
  EXPECT_EQ(f.state.patch.custom_keys.at(60)[0], f.state.working_osc[0]);
  // The reset reaches the saved state, the undo history and the modified flag like any override edit.
  EXPECT_TRUE(f.state.patch_changed);
  EXPECT_TRUE(f.state.undo_dirty);
  EXPECT_TRUE(f.state.unsaved_edits);
  const auto messages = f.drain();
  ASSERT_EQ(messages.size(), 1u);
  const auto& m = std::get<engine::msg::SetKey>(messages[0]);
  EXPECT_EQ(m.key, 60);
  EXPECT_EQ(m.osc, 0u);
  // Kind 28 carries no new value. The small field holds the number of the group to reset, 7 for
  // fine tuning, and the receiver takes the values from its own QUICK set.
  EXPECT_EQ(m.change.kind, 28);
  EXPECT_EQ(m.change.small, 7);

  // The engine resets the same group of its copy of the key.
  f.engine->fixed_mode = false;
  // The earlier message was drained by the test and never reached the engine, so the engine is
  // first given the whole entry. The reset queued after it then has a key to work on.
  push_engine_message(*f.sender, engine::msg::SetKeyAll{60, f.state.patch.custom_keys.at(60)});
  reset_to_quick(f.state, 0, OverrideField::Gain, *f.sender);
  core::drain_engine_messages(*f.engine);
  EXPECT_EQ((*f.engine->meta_sets)[60][0], f.state.working_osc[0]);
  // Both changed groups are back at QUICK by now, so the entry holds no difference, yet a group
  // reset does not remove it.
  EXPECT_TRUE(f.state.patch.custom_keys.contains(60)) << "the key keeps its entry";

  f.drain();
  // The resets above raised this flag, so it is lowered to show that the call for oscillator 4
  // leaves it alone.
  f.state.patch_changed = false;
  reset_to_quick(f.state, 4, OverrideField::Gain, *f.sender);
  EXPECT_FALSE(f.state.patch_changed);
  EXPECT_TRUE(f.drain().empty());
}

// Covers both ways of being outside META editing: META switched off, and META switched on while
// FIXED is on, where FIXED wins. Key 60 keeps its entry with gain 0.9 throughout, so reading the
// entry by mistake would show.
TEST(MetaOverrides, OutsideMetaEditingTheWorkingBlockIsQuick) {
  MetaFixture f;
  for (const auto& [fixed, meta] : {std::pair{false, false}, std::pair{true, true}}) {
    load_working_osc_block(f.state, 60, fixed, meta);
    EXPECT_EQ(f.state.working_osc, f.state.patch.quick);
    EXPECT_FALSE(differs_from_quick(f.state, 0, OverrideField::Gain));
  }
  load_working_osc_block(f.state, 61, false, true);
  EXPECT_EQ(f.state.selected_key, 61);
  EXPECT_EQ(f.state.working_osc, f.state.patch.quick) << "a key without an entry shows QUICK";
}

// Dropping an override puts the drawer's oscillator back to QUICK. When no other oscillator of the
// key differs, the entry goes too and the engine gets ClearKey; otherwise the entry stays and the
// engine gets the full set.
TEST(MetaOverrides, RemovingTheOnlyOverriddenOscillatorClearsTheKey) {
  MetaFixture f;
  f.state.drawer_osc = 0;
  set_key_osc_override(f.state, *f.sender, false, true);
  EXPECT_FALSE(f.state.patch.custom_keys.contains(60));
  auto messages = f.drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<engine::msg::ClearKey>(messages[0]).key, 60);
  EXPECT_TRUE(f.state.patch_changed && f.state.undo_dirty);
  EXPECT_EQ(f.state.working_osc, f.state.patch.quick);

  // With a second oscillator overridden the key stays and its four records are sent.
  MetaFixture g;
  // Written straight into the map, so the working block does not know of it yet. The last check on
  // this fixture therefore also proves that the call reloads the working block.
  g.state.patch.custom_keys[60][2].pan = -1.0f;
  g.state.drawer_osc = 0;
  set_key_osc_override(g.state, *g.sender, false, true);
  messages = g.drain();
  ASSERT_EQ(messages.size(), 1u);
  const auto& all = std::get<engine::msg::SetKeyAll>(messages[0]);
  EXPECT_EQ(all.key, 60);
  EXPECT_EQ(all.set[0], g.state.patch.quick[0]);
  EXPECT_EQ(all.set[2].pan, -1.0f);
  EXPECT_EQ(g.state.working_osc[2].pan, -1.0f);

  // A key without an entry: nothing.
  g.state.selected_key = 10;
  g.state.patch_changed = false;
  set_key_osc_override(g.state, *g.sender, false, true);
  EXPECT_TRUE(g.drain().empty());
  EXPECT_FALSE(g.state.patch_changed);
}

// The key without an entry is tried first, while the flags are still down, so that an unwanted
// change would be visible.
TEST(MetaOverrides, ClearKeyOverride) {
  MetaFixture f;
  clear_key_override(f.state, 61, *f.sender, false, true);
  EXPECT_TRUE(f.drain().empty()) << "a key without an entry sends nothing";
  EXPECT_FALSE(f.state.unsaved_edits) << "and leaves the modified flag as it was";

  clear_key_override(f.state, 60, *f.sender, false, true);
  EXPECT_TRUE(f.state.patch.custom_keys.empty());
  const auto messages = f.drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<engine::msg::ClearKey>(messages[0]).key, 60);
  EXPECT_TRUE(f.state.patch_changed && f.state.undo_dirty && f.state.unsaved_edits);
  // Key 60 is the selected key, so the working block must be reloaded as well, or the editor would
  // go on showing the removed gain of 0.9.
  EXPECT_EQ(f.state.working_osc[0].gain, f.state.patch.quick[0].gain);
}

}  // namespace
}  // namespace qlr
