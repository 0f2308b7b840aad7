// Reading the host parameters: oscillator snapshots and their change records, and the per-block
// controls.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/block_settings.hpp"
#include "core/osc_mirror.hpp"
#include "core/param_bindings.hpp"
#include "core/test_params.hpp"

namespace qlr::core {
namespace {

using engine::QuickChange;
using engine::QuickKind;
using testing::TestParamSet;

// Keeps the kinds in the order they are reported, so comparing the result checks the order and the
// number of changes as well as their presence.
std::vector<std::uint8_t> kinds_sent(const OscParamsSnapshot& now, const OscParamsSnapshot& before) {
  std::vector<std::uint8_t> kinds;
  for_each_osc_change(now, before, [&](const QuickChange& c) { kinds.push_back(c.kind); });
  return kinds;
}

// All thirteen fields of the new snapshot differ from the old one, and thirteen kinds are
// expected. The order is not numeric: 8, 9 and 10 come before 3, and the frequency's 11 comes
// last. A new field needs an entry in both lists.
TEST(OscMirror, EveryDifferenceIsSentOnceInTheFixedOrder) {
  OscParamsSnapshot before;
  before.freq = 432.0f;
  OscParamsSnapshot now{true, 0.3f, 0.1f, 2, 5.0f, 100.0f, 0.5f, 0.25f, 0.75f, 3, 20.0f, 0.2f, 440.0f};
  EXPECT_EQ(kinds_sent(now, before),
            (std::vector<std::uint8_t>{0, 1, 2, 8, 9, 10, 3, 5, 23, 20, 21, 22, 11}));
  EXPECT_TRUE(kinds_sent(now, now).empty());
  EXPECT_FALSE(osc_snapshots_differ(now, now));
}

TEST(OscMirror, ValuesCarriedAndEdgeCases) {
  OscParamsSnapshot before;
  before.uni_voices = 3;
  before.freq = 432.0f;

  // Starting from a copy keeps the other fields equal, so the one changed field has to produce
  // exactly one record.
  OscParamsSnapshot now = before;
  now.uni_voices = 0;  // below 2 is sent as one voice
  std::vector<QuickChange> sent;
  for_each_osc_change(now, before, [&](const QuickChange& c) { sent.push_back(c); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 20);
  EXPECT_EQ(sent[0].value, 1u);

  now = before;
  now.freq = 440.0f;
  sent.clear();
  for_each_osc_change(now, before, [&](const QuickChange& c) { sent.push_back(c); });
  ASSERT_EQ(sent.size(), 1u);
  // Applies the record to a fresh configuration, because what matters is the frequency that
  // arrives there: 440 as a float must come out as the double 440.
  OscConfig r;
  engine::apply_quick_change(sent[0], r);
  EXPECT_EQ(r.frequency_override, std::optional<double>(440.0));

  // A NaN differs from itself: it is sent, and the snapshots differ, every block.
  now = before;
  now.gain = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(kinds_sent(now, now), std::vector<std::uint8_t>{1});
  EXPECT_TRUE(osc_snapshots_differ(now, now));

  // No frequency in the new snapshot sends nothing for it; one present against none is a change.
  now = before;
  // The two directions differ: losing the frequency sends nothing, while gaining one sends kind
  // 11.
  now.freq.reset();
  EXPECT_TRUE(kinds_sent(now, before).empty());
  EXPECT_EQ(kinds_sent(before, now), std::vector<std::uint8_t>{11});
}

TEST(OscMirror, ReadsTheGroupsPlainValues) {
  TestParamSet set;
  // The ids count oscillators from 1 and the array from 0, so the suffix _2 ends up in osc[1].
  // Reading osc[2] as well shows that the neighbour was not switched on.
  const PluginParamBindings b = bind_plugin_params(set).value();
  set.f("osc-gain_2").set_value(0.8f);
  set.i("osc-uni-voices_2").set_value(5);
  set.b("osc-on_2").set_value(true);
  const OscParamsSnapshot s = read_osc_params(b.osc[1]);
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.gain, 0.8f);
  EXPECT_EQ(s.uni_voices, 5);
  EXPECT_EQ(s.freq, std::optional<float>(432.0f));
  EXPECT_FALSE(read_osc_params(b.osc[2]).on);
}

TEST(ParamBindings, ASetWithoutAParameterIsRefusedByName) {
  TestParamSet set;
  // Binding reports the first problem as an error result instead of crashing later on a missing
  // parameter; the quoted id in the text tells which one it was.
  set.remove("delay-inertia");
  const Result<PluginParamBindings> b = bind_plugin_params(set);
  ASSERT_FALSE(b.ok());
  EXPECT_NE(b.error().find("\"delay-inertia\""), std::string::npos);
}

class BlockControlsTest : public ::testing::Test {
 protected:
  TestParamSet set;
  // Built from set, so it must be declared after it. The bindings are made once, and each read
  // picks up the values that the parameters have at that moment.
  PluginParamBindings b = bind_plugin_params(set).value();
  engine::BlockControls read() const { return read_block_controls(b, 120.0f); }
};

TEST_F(BlockControlsTest, BypassGatesTheEffectSwitchesAndTheToneOnly) {
  for (const char* id : {"filter-on", "chorus_on", "delay-on", "reverb-on", "tone-on", "reverb-previs"})
    set.b(id).set_value(true);
  set.f("tone").set_value(0.9f);
  set.f("reverb-size").set_value(0.8f);
  set.b("viva-on").set_value(true);
  set.f("viva-amount").set_value(0.7f);

  engine::BlockControls c = read();
  EXPECT_TRUE(c.filter_on && c.chorus_on && c.delay_on && c.reverb_on);
  EXPECT_EQ(c.tone, 0.9f);

  set.b("fx-bypass").set_value(true);
  // Under bypass the tone reads 0.5 instead of the set 0.9, the same value as with its own switch
  // off. Sizes, reverb_previs and the viva values pass through unchanged.
  c = read();
  EXPECT_FALSE(c.filter_on || c.chorus_on || c.delay_on || c.reverb_on);
  EXPECT_EQ(c.tone, 0.5f);
  EXPECT_TRUE(c.reverb_previs);
  EXPECT_EQ(c.reverb_size, 0.8f);
  EXPECT_EQ(c.viva_amount, 0.7f);

  // Bypass is lifted first, so the 0.5 below can come only from the tone's own switch. Switching
  // viva off zeroes both amount and drift, although the parameters still hold 0.7 and 0.3.
  set.b("fx-bypass").set_value(false);
  set.b("tone-on").set_value(false);
  set.b("viva-on").set_value(false);
  set.f("viva-drift").set_value(0.3f);
  c = read();
  EXPECT_EQ(c.tone, 0.5f);
  EXPECT_EQ(c.viva_amount, 0.0f);
  EXPECT_EQ(c.viva_drift, 0.0f);
}

TEST_F(BlockControlsTest, NoteFactorsBoundsAndEnvelopeSwitches) {
  // Index 1 lengthens a note by half and index 2 cuts it to two thirds; an index without a factor
  // of its own, such as 7, gives 1.
  const std::pair<std::size_t, float> factors[] = {{0, 1.0f}, {1, 1.5f}, {2, 0.6666667f}, {7, 1.0f}};
  for (const auto& [kind, factor] : factors) EXPECT_EQ(sync_note_factor(kind), factor) << kind;

  set.e("lfo2-note").set_index(1);
  set.e("delay-note").set_index(2);
  // Zeros are raised to 1 when read, so a note fraction can't divide by zero or have no length.
  set.i("lfo3-num").set_value(0);
  set.i("lfo3-den").set_value(0);
  set.i("delay-den").set_value(0);
  set.e("lfo1-shape").set_index(4);
  set.e("filter-kind").set_index(11);
  // The switch is reported separately and does not blank the times: the attack still reads 250
  // with the envelope off.
  set.b("env3-on").set_value(false);
  set.f("env3-attack").set_value(250.0f);
  const engine::BlockControls c = read_block_controls(b, 97.0f);
  EXPECT_EQ(c.tempo, 97.0f);
  EXPECT_EQ(c.lfos[1].note_factor, 1.5f);
  EXPECT_EQ(c.lfos[0].note_factor, 1.0f);
  EXPECT_EQ(c.delay_note, 2);
  EXPECT_EQ(c.lfos[2].num, 1u);
  EXPECT_EQ(c.lfos[2].den, 1u);
  EXPECT_EQ(c.delay_den, 1u);
  EXPECT_EQ(c.lfos[0].shape, 4);
  EXPECT_EQ(c.filter_kind, 11);
  EXPECT_TRUE(c.envelopes[0].on);
  EXPECT_FALSE(c.envelopes[2].on);
  EXPECT_EQ(c.envelopes[2].attack, 250.0f);
}

// The limit itself is excluded, so exactly 1.0 falls back to 120. A NaN fails every ordered
// comparison, so the check has to be written to accept tempos above 1; one that rejects those at
// or below 1 would let a NaN through.
TEST(HostTempo, TheHostsTempoAboveOneBpmElse120) {
  struct Case {
    std::optional<fw::HostTransport> transport;
    float bpm;
  };
  const Case cases[] = {
      {std::nullopt, 120.0f},
      {fw::HostTransport{false, 90.0}, 120.0f},
      {fw::HostTransport{true, 0.5}, 120.0f},
      {fw::HostTransport{true, 1.0}, 120.0f},
      {fw::HostTransport{true, 90.0}, 90.0f},
      {fw::HostTransport{true, std::nan("")}, 120.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(host_tempo(c.transport), c.bpm);
}

}  // namespace
}  // namespace qlr::core
