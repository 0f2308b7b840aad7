/*
 * Applies grafts to a state prepared in memory and compares three results: the patch, the messages
 * drained from the ring and the flags left in the state. The fixture gives one oscillator
 * overrides and a follow rule, so each scope has something to copy and something to leave alone. A
 * second group of checks asks graft_offer what could be copied from the same state.
 */
#include "gui/widgets/graft.hpp"

#include <gtest/gtest.h>

#include "gui/widgets/edit_fixture.hpp"

namespace qlr {
namespace {

using testing::EditFixture;

// Oscillator 1 (the source) follows oscillator 2 (the target) and has overrides on keys 64 and 40;
// key 50 has an entry in which oscillator 1 equals QUICK.
struct GraftFixture : EditFixture {
  GraftFixture() {
    OscConfig& src = state.patch.quick[1];
    src.wavetable_idx = 3;
    src.follow.mode = FollowMode::kRatio;
    src.follow.target = 2;
    // The keys are deliberately not sorted: the messages are expected in ascending order, 40
    // before 64.
    for (uint8_t key : {64, 40, 50}) {
      // Copied after oscillator 1 was changed above, so an entry differs from QUICK only in what
      // is set next. For key 50 that is oscillator 3's pan, which leaves oscillator 1 without an
      // override there.
      OscSet set = state.patch.quick;
      if (key != 50) {
        set[1].gain = key / 100.0f;
      } else {
        set[3].pan = 1.0f;
      }
      state.patch.custom_keys[key] = set;
    }
  }
};

TEST(ApplyGraft, Scopes) {
  struct Case {
    GraftScope scope;
    bool meta_mode;
    bool quick_copied;
    std::vector<uint8_t> key_messages;
  };
  const Case cases[] = {
      {GraftScope::Quick, true, true, {}},
      {GraftScope::Meta, true, false, {40, 64}},
      {GraftScope::Both, true, true, {40, 64}},
      {GraftScope::Both, false, true, {}},  // no META copy outside META editing
      {GraftScope::Meta, false, false, {}},
  };
  for (const Case& c : cases) {
    // The last digit of the trace is the META mode, and the digits before it are the scope.
    SCOPED_TRACE(static_cast<int>(c.scope) * 10 + c.meta_mode);
    GraftFixture f;
    const QuilloraState before = f.state.patch;
    apply_graft(f.state, *f.sender, 1, 2, c.scope, false, c.meta_mode, 12.5);

    const auto messages = f.drain();
    // Walks the messages in order. A QUICK copy uses up the first one, and what remains must match
    // the expected keys in number.
    size_t i = 0;
    if (c.quick_copied) {
      ASSERT_FALSE(messages.empty());
      const auto& all = std::get<engine::msg::SetQuickAll>(messages[i++]);
      EXPECT_EQ(all.set, f.state.patch.quick);
      EXPECT_EQ(f.state.patch.quick[2].wavetable_idx, 3u);
      // The copy would follow itself: its follow rule is cleared.
      EXPECT_EQ(f.state.patch.quick[2].follow.mode, FollowMode::kNone);
      EXPECT_EQ(f.state.patch.quick[2].follow.target, -1);
      EXPECT_EQ(f.state.patch.quick[1], before.quick[1]) << "the source is left alone";
      EXPECT_TRUE(f.state.resync_osc_host);
    } else {
      EXPECT_EQ(f.state.patch.quick, before.quick);
      EXPECT_FALSE(f.state.resync_osc_host);
    }
    ASSERT_EQ(messages.size() - i, c.key_messages.size());
    for (const uint8_t key : c.key_messages) {
      const auto& all = std::get<engine::msg::SetKeyAll>(messages[i++]);
      EXPECT_EQ(all.key, key);
      EXPECT_EQ(all.set[2].gain, key / 100.0f);
      EXPECT_EQ(all.set[2].follow.target, -1);
      EXPECT_EQ(all.set, f.state.patch.custom_keys.at(key));
    }
    EXPECT_EQ(f.state.patch.custom_keys.at(50), before.custom_keys.at(50))
        << "a key without a source override is untouched";
    // Holds for each case, including the last, where neither QUICK nor a key is copied.
    EXPECT_TRUE(f.state.patch_changed && f.state.undo_dirty && f.state.unsaved_edits);
    EXPECT_EQ(f.state.last_graft, (std::pair<uint64_t, double>{2, 12.5}));
  }
}

TEST(ApplyGraft, RefreshesTheWorkingBlockForTheSelectedKey) {
  GraftFixture f;
  f.state.selected_key = 64;
  apply_graft(f.state, *f.sender, 1, 2, GraftScope::Both, false, true, 0);
  EXPECT_EQ(f.state.working_osc, f.state.patch.custom_keys.at(64));
  // With FIXED on, the working block must be QUICK even though key 64 is still selected and has an
  // entry.
  apply_graft(f.state, *f.sender, 1, 0, GraftScope::Quick, true, true, 0);
  EXPECT_EQ(f.state.working_osc, f.state.patch.quick) << "FIXED shows QUICK";
}

TEST(ApplyGraft, AnImpossiblePairChangesNothing) {
  // The same oscillator twice, then a source and a target beyond the last oscillator.
  for (const auto& [s, t] : {std::pair<uint64_t, uint64_t>{1, 1}, {4, 0}, {0, 7}}) {
    GraftFixture f;
    const QuilloraState before = f.state.patch;
    apply_graft(f.state, *f.sender, s, t, GraftScope::Both, false, true, 0);
    EXPECT_EQ(f.state.patch, before);
    EXPECT_TRUE(f.drain().empty());
    EXPECT_FALSE(f.state.patch_changed);
    EXPECT_FALSE(f.state.last_graft);
  }
}

TEST(GraftOffer, CountsOverridesAndNeedsMetaEditing) {
  GraftFixture f;
  // Keys 64 and 40 count; key 50 does not, because oscillator 1 equals QUICK there. For oscillator
  // 3 it is the other way round: only key 50 counts, giving 1. Oscillator 0 has no override, so
  // META is not offered even in META editing.
  EXPECT_EQ(graft_offer(f.state, 1, false, true).override_count, 2u);
  EXPECT_TRUE(graft_offer(f.state, 1, false, true).meta_available);
  EXPECT_FALSE(graft_offer(f.state, 1, false, false).meta_available);
  EXPECT_FALSE(graft_offer(f.state, 1, true, true).meta_available);
  EXPECT_EQ(graft_offer(f.state, 3, false, true).override_count, 1u);
  EXPECT_EQ(graft_offer(f.state, 0, false, true).override_count, 0u);
  EXPECT_FALSE(graft_offer(f.state, 0, false, true).meta_available);
}

}  // namespace
}  // namespace qlr
