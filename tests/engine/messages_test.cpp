/*
 * Checks how engine messages change settings and sounding voices, and that applying them keeps to
 * real-time rules. Messages mostly go through the offline host, where a sent message waits for the
 * next block start, so a render(1) after send is what makes it take effect. The bank test applies
 * its messages directly to count heap use without rendering. Allocation checks prepare their data
 * first, open a trap around the measured work alone, and copy the counts out before the trap
 * closes and the assertions run.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "engine/alloc_trap.hpp"
#include "engine/harness.hpp"

namespace qlr::engine {
namespace {

using testing::AllocTrap;
using testing::OfflineEngine;
using testing::TrapCounts;

// A bank made from one cycle of a constant, so reading back its first sample tells which bank a
// slot holds.
std::unique_ptr<WavetableBank> small_bank(float value) {
  return build_wavetable_bank(std::vector<float>(CYCLE_LEN, value));
}

TEST(QuickChange, WritesOneFieldWithItsClamps) {
  // One record takes the changes in turn, so later checks start from earlier results. Values out
  // of range are held at the nearest limit, not refused: 0 voices become 1, 12 become 7.
  OscConfig c;
  apply_quick_change(QuickChange::of_int(QuickKind::kUnisonVoices, 0), c);
  EXPECT_EQ(c.unison_voices, 1u);
  apply_quick_change(QuickChange::of_int(QuickKind::kUnisonVoices, 12), c);
  EXPECT_EQ(c.unison_voices, 7u);
  apply_quick_change(QuickChange::of_float(QuickKind::kUnisonDetune, 80.0f), c);
  EXPECT_EQ(c.unison_detune, 50.0f);
  apply_quick_change(QuickChange::of_float(QuickKind::kWtPos, std::nanf("")), c);
  EXPECT_EQ(c.wt_pos, 0.0f);
  apply_quick_change(QuickChange::of_small(QuickKind::kModMode, 9, 2), c);
  EXPECT_EQ(c.osc_mod_mode[2], 3);
  apply_quick_change(QuickChange::of_float(QuickKind::kModAmount, -4.0f, 1), c);
  EXPECT_EQ(c.osc_mod_amount[1], -1.0f);
  // An index of 4 and the kind that writes nothing must both leave the record equal to this copy.
  const OscConfig before = c;
  apply_quick_change(QuickChange::of_float(QuickKind::kModAmount, 0.5f, 4), c);  // no such source
  apply_quick_change(QuickChange::of_small(QuickKind::kNothing, 1), c);
  EXPECT_EQ(c, before);
  apply_quick_change(QuickChange::of_small(QuickKind::kEnvSrc, 7), c);
  EXPECT_EQ(c.env_src, 3);
  apply_quick_change(QuickChange::of_ratio(3, 2), c);
  EXPECT_EQ(c.follow.ratio_num, 3u);
  EXPECT_EQ(c.follow.ratio_den, 2u);
  apply_quick_change(QuickChange::of_math(MathOp::kDiv, 2.5), c);
  EXPECT_EQ(c.follow.math_op, MathOp::kDiv);
  EXPECT_EQ(c.follow.math_constant, 2.5);
  apply_quick_change(QuickChange::of_frequency_override(440.0), c);
  EXPECT_EQ(c.frequency_override, 440.0);
  apply_quick_change(QuickChange::of_frequency_override(std::nullopt), c);
  EXPECT_FALSE(c.frequency_override);
  apply_quick_change(QuickChange::of_int(QuickKind::kOctave, -2), c);
  EXPECT_EQ(c.octave, -2);
  c.enabled = false;
  apply_quick_change(QuickChange::of_switch(static_cast<QuickKind>(40), true), c);  // above 28: enabled
  EXPECT_TRUE(c.enabled);
}

TEST(EngineMessages, SetKeyMakesAnOverrideAndKind28ResetsOneGroup) {
  OfflineEngine h;
  SynthEngine& e = h.engine();
  // Both messages apply at the same block start, in order. The second must add its pan to the
  // override the first one made; starting again from the quick settings would lose the gain of
  // 0.9.
  h.send(msg::SetKey{0, 60, QuickChange::of_float(QuickKind::kGain, 0.9f)});
  h.send(msg::SetKey{0, 60, QuickChange::of_float(QuickKind::kPan, -0.5f)});
  h.render(1);
  ASSERT_TRUE(e.meta_flags[60]);
  EXPECT_EQ((*e.meta_sets)[60][0].gain, 0.9f);
  EXPECT_EQ(e.quick_set[0].gain, 0.5f);
  h.send(msg::SetKey{0, 60, QuickChange::of_small(QuickKind::kNothing, 1)});  // gain group
  h.render(1);
  EXPECT_EQ((*e.meta_sets)[60][0].gain, 0.5f);
  EXPECT_EQ((*e.meta_sets)[60][0].pan, -0.5f);
  h.send(msg::ClearKey{60});
  h.render(1);
  EXPECT_FALSE(e.meta_flags[60]);
  EXPECT_EQ((*e.meta_sets)[60], e.quick_set);
}

TEST(EngineMessages, SwitchingOnAnOscillatorStartsItOnHeldKeys) {
  OfflineEngine h;
  h.note_on(0, 60, 0.7f);
  // The key has to be down before the switch arrives, so that the start comes from the setting
  // change and not from the note.
  h.render(10);
  h.send(msg::SetQuick{2, QuickChange::of_switch(QuickKind::kEnabled, true)});
  h.render(1);
  const VoiceSlot& s = (*h.engine().voices)[60][2][0];
  EXPECT_TRUE(s.active);
  EXPECT_FLOAT_EQ(s.level, 0.7f);
  EXPECT_EQ(s.rand_detune, 0.0f);  // started by a setting change: no note randoms
  EXPECT_EQ(s.rand_time, 0.0f);
}

/// The follow-up of a modulation change reads the change as sent, before the record's clamps.
TEST(EngineMessages, ModulationChangesStartTheSourceByTheirOwnValues) {
  struct Case {
    QuickChange change;
    bool starts;
  };
  // A mode change starts the source if the sent value is not 3, an amount change if it is not 0;
  // NaN counts as not 0.
  const Case cases[] = {
      {QuickChange::of_small(QuickKind::kModMode, 3, 2), false},
      {QuickChange::of_small(QuickKind::kModMode, 9, 2), true},  // stored as 3, yet 9 is not 3
      {QuickChange::of_small(QuickKind::kModMode, 0, 2), true},
      {QuickChange::of_small(QuickKind::kModMode, 0, 4), false},  // no such source
      {QuickChange::of_float(QuickKind::kModAmount, 0.0f, 2), false},
      {QuickChange::of_float(QuickKind::kModAmount, 0.25f, 2), true},
      {QuickChange::of_float(QuickKind::kModAmount, std::nanf(""), 2), true},
      {QuickChange::of_float(QuickKind::kModAmount, 0.5f, 4), false},
  };
  for (const Case& c : cases) {
    OfflineEngine h;
    h.note_on(0, 60);
    h.render(4);
    // Written directly, because a message that switches the oscillator on would start it on the
    // held key and hide the effect of the modulation change.
    h.engine().quick_set[2].enabled = true;  // on, but not yet sounding on the held key
    h.send(msg::SetQuick{0, c.change});
    h.render(1);
    EXPECT_EQ((*h.engine().voices)[60][2][0].active, c.starts)
        << "kind " << int(c.change.kind) << " small " << int(c.change.small) << " slot " << c.change.index;
  }
}

/// Dragging a route's depth sends the whole table every frame of the editor: a held note, a note
/// in its release and FIXED mode's drone play on untouched, as if the table had never changed
/// (the edited route's cutoff goes to a filter that is off).
TEST(EngineMessages, RouteTableEditsLeaveSoundingVoicesAlone) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "FIXED mode" : "KEYS mode");
    // Plays the same script with or without table edits, on a new engine each time, so a
    // difference between the two outputs can come only from the edits.
    auto play = [fixed](bool edit) {
      OfflineEngine h(48000.0f, 64);
      SynthEngine& e = h.engine();
      for (std::size_t o = 0; o < OSCILLATORS; ++o) {
        e.quick_set[o].enabled = o < 2;
        e.quick_set[o].unison_voices = 3;
      }
      ModMatrix routes{};
      routes[0] = {1, static_cast<std::uint16_t>(dest::FILTER_CUTOFF), 0.3f, true, 0};
      routes[1] = {2, 5, 0.4f, true, 0};  // LFO 2 -> pan of oscillator 1
      set_mod_routes(e, routes);
      if (fixed) set_fixed_mode(e, true);
      h.note_on(0, 60, 0.8f);
      h.note_on(0, 67, 0.6f);
      // Released 300 frames before the first edit, which arrives at frame 1000, so the edits meet
      // one held key and one released key.
      h.note_off(700, 67);
      std::vector<Frame> out = h.render(1000);
      for (int b = 0; b < 30; ++b) {
        if (edit) {
          routes[0].depth = 0.3f + 0.02f * static_cast<float>(b);
          // Depth climbs from 0.30 to 0.88 over the 30 blocks, and the route is off in blocks 3,
          // 7, 11 and so on, so switching is covered as well as dragging.
          routes[0].enabled = b % 4 != 3;
          EXPECT_TRUE(h.send(msg::SetModRoutes{routes}));
        }
        h.render_into(64, out);
      }
      return out;
    };
    const std::vector<Frame> quiet = play(false), edited = play(true);
    // Without this floor, two silent renders would match and the comparison would prove nothing.
    ASSERT_GT(testing::peak(quiet, 1000), 0.05f);
    ASSERT_EQ(quiet.size(), edited.size());
    std::size_t differ = 0;
    // Compared exactly, without a tolerance: even a tiny change in a voice's state would show as a
    // differing sample.
    for (std::size_t i = 0; i < quiet.size(); ++i) differ += quiet[i].l != edited[i].l || quiet[i].r != edited[i].r;
    EXPECT_EQ(differ, 0u);
  }
}

TEST(EngineMessages, ReplacedBanksTravelBackAndNeverFreeOnTheAudioThread) {
  OfflineEngine h;
  SynthEngine& e = h.engine();
  // 20 replacements of slot 4 with nobody emptying the return queue: 16 wait in the queue,
  // the rest in the overflow list, and none is freed.
  std::vector<EngineMessage> messages;
  // The first bank fills an empty slot and the other 20 each push one out. The last is built from
  // 0.01 * 20 = 0.2, the value found in the slot at the end.
  for (int i = 0; i < 21; ++i) messages.emplace_back(msg::SetOscWavetable{4, small_bank(0.01f * i)});
  messages.emplace_back(msg::SetOscWavetable{9, small_bank(0.5f)});  // no such slot: dropped
  std::vector<Frame> out;
  out.reserve(64);
  TrapCounts counts;
  {
    AllocTrap trap;
    for (EngineMessage& m : messages) apply_engine_message(e, m);
    counts = trap.counts();
  }
  EXPECT_EQ(counts.frees, 3u);  // only the bank sent to a slot that does not exist: box and two lists
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(e.bank_overflow.waiting(), 4u);
  std::unique_ptr<WavetableBank> back;
  int returned = 0;
  while (e.bank_returns->try_pop(back)) ++returned;
  // The queue gives up its 16 first; the 4 in the overflow list can follow only once it has room,
  // which brings the total to 20.
  EXPECT_EQ(returned, 16);
  h.render(1);  // the next block start moves the waiting banks on
  while (e.bank_returns->try_pop(back)) ++returned;
  EXPECT_EQ(returned, 20);
  ASSERT_TRUE(e.user_banks[0]);
  EXPECT_NEAR(e.user_banks[0]->frames[0].levels[0][0], 0.2f, 1e-6);
}

// Shows that the trap really counts, since the zero counts expected elsewhere would also come from
// a trap that sees nothing.
TEST(RealTime, TheTrapSeesAllocationsFreesAndLocks) {
  std::mutex m;
  TrapCounts counts;
  {
    AllocTrap trap;
    // The volatile pointer keeps the compiler from removing the new and delete as an unused pair.
    int* volatile p = new int(1);
    delete p;
    { std::lock_guard lock(m); }
    counts = trap.counts();
  }
  EXPECT_EQ(counts.allocations, 1u);
  EXPECT_EQ(counts.frees, 1u);
  EXPECT_EQ(counts.locks, 1u);
}

TEST(RealTime, RenderingEventsAndMessagesAllocateFreeAndLockNothing) {
  // Frame by frame, and in runs of frames between events.
  for (bool by_runs : {false, true}) {
    OfflineEngine h(48000.0f, 64, by_runs);
    SynthEngine& e = h.engine();
    OscSet& q = e.quick_set;
    for (OscConfig& c : q) {
      c.enabled = true;
      c.unison_voices = 7;
    }
    // Plays from the user slot that the two bank messages below fill, so the replacement happens
    // under an oscillator that uses it.
    q[1].wavetable_idx = 4;
    q[2].wavetable_idx = by_runs ? 3 : 8;  // noise renders frame by frame even in runs
    q[3].osc_mod_mode[0] = 2;
    q[3].osc_mod_amount[0] = 0.4f;
    BlockControls& c = h.controls();
    c.viva_amount = 0.5f;
    c.viva_drift = 0.5f;
    c.filter_on = c.chorus_on = c.delay_on = c.reverb_on = true;
    c.filter_kind = 7;
    c.tone = 0.8f;
    // Keys 40 to 55 start at frames 0 to 600 and are released at 2000 to 2600. The host sorts
    // inputs by frame, so mixing ons and offs here is fine.
    for (int k = 0; k < 16; ++k) {
      h.note_on(k * 40, static_cast<std::uint8_t>(40 + k));
      h.note_off(2000 + k * 40, static_cast<std::uint8_t>(40 + k));
    }
    // The sustain pedal is down from 100 to 3000, so the note-offs all arrive while it holds;
    // all-notes-off follows at 3100.
    h.cc(100, 64, 1.0f);
    h.cc(3000, 64, 0.0f);
    h.cc(3100, 123, 0.0f);
    h.send(msg::SetOscWavetable{4, small_bank(0.3f)});
    // Replaces the bank sent just before it, so the audio path has an old bank to dispose of
    // inside the trap.
    h.send(msg::SetOscWavetable{4, small_bank(0.2f)});
    ModMatrix routes{};
    routes[0] = {8, 2, 0.5f, true, 0};
    h.send(msg::SetModRoutes{routes});
    h.send(msg::SetQuick{0, QuickChange::of_float(QuickKind::kGain, 0.8f)});
    h.send(msg::PreviewNote{90, true, 0.9f});
    std::vector<Frame> out;
    // Room for the whole render, or the growth of this vector would be counted against the engine.
    out.reserve(6000);
    TrapCounts counts;
    {
      AllocTrap trap;
      h.render_into(6000, out);
      counts = trap.counts();
    }
    EXPECT_EQ(counts.allocations, 0u) << by_runs;
    EXPECT_EQ(counts.frees, 0u) << by_runs;
    EXPECT_EQ(counts.locks, 0u) << by_runs;
    EXPECT_EQ(out.size(), 6000u);
    std::unique_ptr<WavetableBank> back;
    // The replaced bank must be waiting here, which shows that zero frees came from handing it
    // back.
    EXPECT_TRUE(e.bank_returns->try_pop(back));
  }
}

}  // namespace
}  // namespace qlr::engine
