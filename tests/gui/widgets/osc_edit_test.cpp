/*
 * Checks the path of one oscillator edit made in the editor. The edit is written to the working
 * block with its value limited, then stored either in the QUICK set or in the selected key's META
 * entry, and sent to the engine as one message. QUICK edits of settings that are host parameters
 * are also reported to the host as one gesture. The engine applies the message by itself, so the
 * last test compares its record with the editor's.
 */
#include "gui/widgets/osc_edit.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "gui/widgets/edit_fixture.hpp"

namespace qlr {
namespace {

using engine::QuickChange;
using engine::QuickKind;
using testing::EditFixture;
using testing::one_gesture;

// Where an edit is expected to land. It decides which store must change, which must stay untouched
// and which message type is queued.
enum class Route { Quick, Meta };

// One edit with its expected results. The oscillator is counted from 0, while the host ids count
// from 1, so oscillator 1 goes with ids ending in _2.
struct Case {
  const char* name;
  uint64_t osc;
  QuickChange change;
  // The edit takes the META route when meta is set and fixed is not; with both set it goes to
  // QUICK.
  bool fixed, meta;
  Route route;
  std::function<bool(const OscConfig&)> stored;  // the edited record afterwards
  const char* host_id;                           // nullptr: no gesture
  // Takes the parameters because the expected value is normalized by the parameter itself, and
  // these exist only once the case's fixture has been built.
  std::function<float(SynthParams&)> host_value;
};

TEST(ApplyGuiQuickChange, KindsClampsAndRouting) {
  // Returns a second lambda that runs later, inside the loop, so it must hold v by value.
  const auto gain_of = [](float v) { return [v](SynthParams& p) { return p.oscillators[1].gain.preview_normalized(v); }; };
  // Stored, sent and reported values can differ. Nine voices are stored as 7 and reported to the
  // host as 7, but the message still says 9. A detune of 80 is stored as 50, while the host value
  // is normalized from 80.
  const Case cases[] = {
      {"gain, QUICK", 1, QuickChange::of_float(QuickKind::kGain, 0.3f), false, false, Route::Quick,
       [](const OscConfig& o) { return o.gain == 0.3f; }, "osc-gain_2", gain_of(0.3f)},
      {"voices 0 stored as 1", 1, QuickChange::of_int(QuickKind::kUnisonVoices, 0), false, false, Route::Quick,
       [](const OscConfig& o) { return o.unison_voices == 1; }, "osc-uni-voices_2",
       [](SynthParams& p) { return p.oscillators[1].unison_voices.preview_normalized(1); }},
      {"voices 9 stored as 7", 1, QuickChange::of_int(QuickKind::kUnisonVoices, 9), false, false, Route::Quick,
       [](const OscConfig& o) { return o.unison_voices == 7; }, "osc-uni-voices_2",
       [](SynthParams& p) { return p.oscillators[1].unison_voices.preview_normalized(7); }},
      {"detune clamped to 50", 1, QuickChange::of_float(QuickKind::kUnisonDetune, 80.0f), false, false,
       Route::Quick, [](const OscConfig& o) { return o.unison_detune == 50.0f; }, "osc-uni-detune_2",
       [](SynthParams& p) { return p.oscillators[1].unison_detune.preview_normalized(80.0f); }},
      {"octave as a signed integer", 1, QuickChange::of_int(QuickKind::kOctave, -2), false, false, Route::Quick,
       [](const OscConfig& o) { return o.octave == -2; }, "osc-octave_2",
       [](SynthParams& p) { return p.oscillators[1].octave.preview_normalized(-2); }},
      {"switch on", 1, QuickChange::of_switch(QuickKind::kEnabled, true), false, false, Route::Quick,
       [](const OscConfig& o) { return o.enabled; }, "osc-on_2", [](SynthParams&) { return 1.0f; }},
      {"frequency set", 1, QuickChange::of_frequency_override(440.0), false, false, Route::Quick,
       [](const OscConfig& o) { return o.frequency_override == 440.0; }, "osc-freq_2",
       [](SynthParams& p) { return p.oscillators[1].freq.preview_normalized(440.0f); }},
      {"frequency cleared: no gesture", 1, QuickChange::of_frequency_override(std::nullopt), false, false,
       Route::Quick, [](const OscConfig& o) { return !o.frequency_override; }, nullptr, nullptr},
      {"wave is no host parameter", 1, QuickChange::of_int(QuickKind::kWavetable, 3), false, false, Route::Quick,
       [](const OscConfig& o) { return o.wavetable_idx == 3; }, nullptr, nullptr},
      {"kind 28 writes nothing", 1, QuickChange::of_small(QuickKind::kNothing, 1), false, false, Route::Quick,
       [](const OscConfig& o) { return o == OscConfig{}; }, nullptr, nullptr},
      {"mod slot 5 writes nothing", 1, QuickChange::of_float(QuickKind::kModAmount, 0.5f, 5), false, false,
       Route::Quick, [](const OscConfig& o) { return o == OscConfig{}; }, nullptr, nullptr},
      {"META: key override, no host", 1, QuickChange::of_float(QuickKind::kGain, 0.3f), false, true, Route::Meta,
       [](const OscConfig& o) { return o.gain == 0.3f; }, nullptr, nullptr},
      {"META switch in FIXED: QUICK and host", 1, QuickChange::of_float(QuickKind::kGain, 0.3f), true, true,
       Route::Quick, [](const OscConfig& o) { return o.gain == 0.3f; }, "osc-gain_2", gain_of(0.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for every case keeps the flags, the queue and the recorded host calls of one
    // edit out of the next.
    EditFixture f;
    const OscSet quick_before = f.state.patch.quick;
    apply_gui_quick_change_with_host(f.state, c.osc, c.change, *f.sender, c.fixed, c.meta, f.host, *f.params);

    EXPECT_TRUE(c.stored(f.state.working_osc[c.osc]));
    // The flags are raised and one message is sent even by the cases that write nothing, such as
    // kind 28 and mod slot 5.
    EXPECT_TRUE(f.state.patch_changed);
    EXPECT_TRUE(f.state.unsaved_edits);
    const auto messages = f.drain();
    ASSERT_EQ(messages.size(), 1u);
    if (c.route == Route::Quick) {
      // The QUICK set must mirror the working block, clamped values included.
      EXPECT_EQ(f.state.patch.quick[c.osc], f.state.working_osc[c.osc]);
      EXPECT_TRUE(f.state.patch.custom_keys.empty()) << "the META map is never touched outside META editing";
      const auto* m = std::get_if<engine::msg::SetQuick>(&messages[0]);
      // The pointer is null when the message is of another type, so the test has to stop here
      // before it is read.
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->osc, c.osc);
      EXPECT_EQ(m->change.value, c.change.value) << "the message carries the change unclamped";
      EXPECT_EQ(m->change.kind, c.change.kind);
      EXPECT_EQ(m->change.index, c.change.index);
    } else {
      EXPECT_EQ(f.state.patch.quick, quick_before) << "the QUICK set is never touched in META editing";
      // The fixture starts with no custom keys, so the first META edit has to create the entry for
      // key 60.
      const OscSet& entry = f.state.patch.custom_keys.at(60);
      for (size_t n = 0; n < OSC_COUNT; ++n) {
        // The new entry begins as a copy of QUICK and takes the edit in one oscillator. The other
        // records must equal QUICK, or they would turn into overrides nobody asked for.
        EXPECT_EQ(entry[n], n == c.osc ? f.state.working_osc[n] : quick_before[n]);
      }
      const auto* m = std::get_if<engine::msg::SetKey>(&messages[0]);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->key, 60);
      EXPECT_EQ(m->osc, c.osc);
      EXPECT_EQ(m->change.value, c.change.value);
    }
    if (c.host_id) {
      // Comparing the full list of calls also rules out a second gesture or a stray value.
      EXPECT_EQ(f.host.calls, one_gesture(c.host_id, c.host_value(*f.params)));
    } else {
      EXPECT_TRUE(f.host.calls.empty());
    }
  }
}

// Index 4 is the first one past the four oscillators. The call must return before touching the
// state, the queue or the host.
TEST(ApplyGuiQuickChange, AnOscillatorAbove3ChangesAndSendsNothing) {
  EditFixture f;
  const OscSet before = f.state.working_osc;
  apply_gui_quick_change_with_host(f.state, 4, QuickChange::of_float(QuickKind::kGain, 0.1f), *f.sender, false,
                                   false, f.host, *f.params);
  EXPECT_EQ(f.state.working_osc, before);
  EXPECT_FALSE(f.state.patch_changed);
  EXPECT_TRUE(f.drain().empty());
  EXPECT_TRUE(f.host.calls.empty());
}

// The message carries the unclamped value, so the engine has to limit it exactly as the editor
// does. Twelve voices, for instance, are above the stored maximum of 7 on both sides.
TEST(ApplyGuiQuickChange, TheEngineAppliesTheSameEditAsTheEditorsMirror) {
  EditFixture f;
  const QuickChange changes[] = {QuickChange::of_int(QuickKind::kUnisonVoices, 12),
                                 QuickChange::of_float(QuickKind::kWtPos, 1.7f),
                                 QuickChange::of_small(QuickKind::kEnvSrc, 9)};
  for (const QuickChange& c : changes) apply_gui_quick_change(f.state, 2, c, *f.sender, false, false);
  // Applies the three queued edits on the engine's side; before this the engine has seen none of
  // them.
  core::drain_engine_messages(*f.engine);
  EXPECT_EQ(f.engine->quick_set[2], f.state.patch.quick[2]);
}

}  // namespace
}  // namespace qlr
