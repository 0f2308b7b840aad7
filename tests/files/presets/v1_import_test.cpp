/*
 * Drives `import_v1_preset` from JSON text to the resulting preset: engine state, modulation
 * snapshot, reverb, the optional fixed flag, warnings and range notes. The fixture writes each
 * text to its own file in a temporary data folder and imports it from there, so relative wavetable
 * references resolve against files the test has put in that folder beforehand. Expected values pin
 * down clamping, wrapping and fallbacks, and mostly start from the smallest accepted file, an
 * empty `oscillators` object. Warnings are compared as text and in order, so rewording or
 * reordering them in the importer breaks tests here. The last test checks the label tables that
 * the matrix warnings read like.
 */
#include "files/presets/v1_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "files/preset_fixtures.hpp"
#include "files/presets/v1_modulation.hpp"
#include "json/json.hpp"
#include "state/mod_names.hpp"

namespace qlr::files {
namespace {

namespace fs = std::filesystem;
using qlr::testing::DataFolder;
using qlr::testing::write_file;

// GoogleTest builds a new fixture for each test, so data folder and file counter start afresh and
// no test sees another's wavetables.
class V1Import : public ::testing::Test {
 protected:
  // Writes the text as a .qlj file and imports it.
  Result<ImportedV1Preset> import(const std::string& text) {
    // The counter gives every import within one test its own file: p0.qlj, then p1.qlj.
    const fs::path path = data.dir / ("p" + std::to_string(count++) + ".qlj");
    write_file(path, text);
    return import_v1_preset(path);
  }
  ImportedV1Preset imported(const std::string& text) {
    // An ASSERT cannot be used in a function that returns a value. A failed import is therefore
    // recorded and an empty preset returned, so the caller goes on without taking the value of an
    // error.
    auto r = import(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(r).value() : ImportedV1Preset{};
  }
  // A file whose quick oscillator `osc_<n>` is the given object text.
  static std::string with_osc(const std::string& osc, int n = 1) {
    // The object text is pasted in unquoted, so it must be valid JSON itself. With n = 1 and `{}`
    // the oscillator part reads `"osc_1":{}`.
    return R"({"oscSet_quick":{"oscillators":{"osc_)" + std::to_string(n) + R"(":)" + osc + "}}}";
  }
  void put_wav(const std::string& relative, std::size_t samples = 4096) {
    // The file must exist before the preset is imported, as the reference is looked up during the
    // import. The default of 4096 samples makes two whole frames of 2048.
    write_file(data.wavetables() / relative, qlr::testing::wav_bytes(samples));
  }

  DataFolder data;
  int count = 0;
};

TEST_F(V1Import, EmptyOscillatorBlockGivesTheDefaults) {
  // An empty `oscillators` object is enough to be accepted, and every other section may be
  // missing. A missing `reverbData` leaves the reverb off, whereas an empty one turns it on, as a
  // later test shows.
  const ImportedV1Preset p = imported(R"({"oscSet_quick":{"oscillators":{}}})");
  EXPECT_EQ(p.state, quillora_state_default());
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(p.motus, MotusSnapshot{});
  EXPECT_EQ(p.reverb, v1_reverb_start());
  EXPECT_FALSE(p.reverb.on);
  EXPECT_EQ(p.reverb.lowcut_hz, 20.0f);
  EXPECT_FALSE(p.fixed.has_value());
}

TEST_F(V1Import, FailsOnlyWithoutFileJsonOrOscillators) {
  EXPECT_FALSE(import_v1_preset(data.dir / "absent.qlj").ok());
  const auto not_json = import("{\"oscSet_quick\": ");
  ASSERT_FALSE(not_json.ok());
  // For malformed text the parser's own error comes through unchanged. Valid JSON of the wrong
  // shape gets the one fixed error below, even when the root is an array or `oscSet_quick` is a
  // number.
  EXPECT_EQ(not_json.error(), json::parse_json_value_text("{\"oscSet_quick\": ").error());
  for (const char* text : {R"({"filterData":{"filterType":9}})", R"({"oscSet_quick":{}})", R"([1,2])",
                           R"({"oscSet_quick":5})"}) {
    const auto r = import(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), kV1MissingOscillatorsError) << text;
  }
}

TEST_F(V1Import, OscillatorKeys) {
  struct Case {
    const char* osc;
    // Takes the imported first quick oscillator, so a case checks just the fields its keys should
    // change.
    std::function<void(const OscConfig&)> check;
  };
  const std::vector<Case> cases = {
      // Read onto the import's template, not the default oscillator.
      {R"({})", [](const OscConfig& o) { EXPECT_EQ(o, v1_oscillator_start()); }},
      {R"({"gainDb":-6,"powerState":true,"pan":"left"})",
       [](const OscConfig& o) {
         // Decibels become an amplitude factor: 10^(-6/20) is about 0.501. The text given for
         // `pan` is no number and leaves the centre value 0.
         EXPECT_NEAR(o.gain, 0.501, 0.001);
         EXPECT_TRUE(o.enabled);
         EXPECT_EQ(o.pan, 0.0f);
       }},
      {R"({"octaveShift":-2.7,"fineTuning":12.5,"wtPos":0.25})",
       [](const OscConfig& o) {
         // The octave is cut towards zero; rounding down or to the nearest would give -3 for -2.7.
         EXPECT_EQ(o.octave, -2);
         EXPECT_EQ(o.fine_tuning, 12.5f);
         EXPECT_EQ(o.wt_pos, 0.25f);
       }},
      {R"({"waveType":1})", [](const OscConfig& o) { EXPECT_EQ(o.wavetable_idx, 2u); }},
      {R"({"waveType":2})", [](const OscConfig& o) { EXPECT_EQ(o.wavetable_idx, 1u); }},
      {R"({"waveType":4})", [](const OscConfig& o) { EXPECT_EQ(o.wavetable_idx, 8u); }},
      {R"({"waveType":9})", [](const OscConfig& o) { EXPECT_EQ(o.wavetable_idx, 0u); }},
      // A present reference always decides, also when empty.
      {R"({"waveType":2,"wtFileUrl":""})", [](const OscConfig& o) { EXPECT_EQ(o.wavetable_idx, 0u); }},
      // Audio modulation keys count from 0.
      {R"({"audioModMode_0":0,"audioModMode_3":5,"audioModAmount_0":2,"audioModAmount_3":-0.5})",
       [](const OscConfig& o) {
         // Mode 5 ends as 1, the value the two slots without a key also hold, while an explicit 0
         // is kept. The amount 2 is limited to 1 and -0.5 passes unchanged.
         EXPECT_EQ(o.osc_mod_mode, (std::array<std::uint8_t, 4>{0, 1, 1, 1}));
         EXPECT_EQ(o.osc_mod_amount, (std::array<float, 4>{1.0f, 0.0f, 0.0f, -0.5f}));
       }},
      {R"({"frequency":0})", [](const OscConfig& o) { EXPECT_FALSE(o.frequency_override); }},
      {R"({"frequency":220.5})", [](const OscConfig& o) { EXPECT_EQ(o.frequency_override, 220.5); }},
      // Phase only with fftState.
      {R"({"fftState":true,"phaseL":90,"phaseR":90})",
       [](const OscConfig& o) {
         // Degrees become a fraction of a turn, 90 / 360 = 0.25. Equal angles on both sides give a
         // single phase aimed at both channels.
         EXPECT_EQ(o.phase, 0.25f);
         EXPECT_EQ(o.phase_target, ChannelTarget::kBoth);
       }},
      {R"({"fftState":true,"phaseL":-90})",
       [](const OscConfig& o) {
         // Negative angles wrap upwards: -90 becomes 270, and 270 / 360 = 0.75. Only the left key
         // is present, so only the left channel is the target.
         EXPECT_EQ(o.phase, 0.75f);
         EXPECT_EQ(o.phase_target, ChannelTarget::kLeft);
       }},
      {R"({"fftState":true,"phaseL":0,"phaseR":450})",
       [](const OscConfig& o) {
         // 450 wraps to 90 degrees. A left angle of 0 counts as no phase, which leaves the right
         // channel as the target.
         EXPECT_EQ(o.phase, 0.25f);
         EXPECT_EQ(o.phase_target, ChannelTarget::kRight);
       }},
      {R"({"fftState":false,"phaseL":90})", [](const OscConfig& o) { EXPECT_EQ(o.phase, 0.0f); }},
      // Delays wrap into -0.5..0.5.
      {R"({"delayL":0.7,"delayR":0.7})",
       [](const OscConfig& o) {
         // 0.7 lies past the upper end, so one whole turn is taken off: 0.7 - 1 = -0.3. Equal
         // delays are stored as linked.
         EXPECT_NEAR(o.delay, -0.3f, 1e-6);
         EXPECT_EQ(o.delay, o.delay_r);
         EXPECT_TRUE(o.delay_linked);
       }},
      {R"({"offset":0.25})",
       [](const OscConfig& o) {
         // The offset works without any delay keys: it is added to 0 on both sides.
         EXPECT_EQ(o.delay, 0.25f);
         EXPECT_EQ(o.delay_r, 0.25f);
       }},
      {R"({"delayL":0.1,"delayR":0.3,"offset":0.25})",
       [](const OscConfig& o) {
         // The offset is added before wrapping: 0.1 + 0.25 = 0.35 stays, but 0.3 + 0.25 = 0.55
         // wraps to -0.45. As the sides differ, they are not linked.
         EXPECT_NEAR(o.delay, 0.35f, 1e-6);
         EXPECT_NEAR(o.delay_r, -0.45f, 1e-6);
         EXPECT_FALSE(o.delay_linked);
       }},
      // Follow modes, decided after the followed oscillator and the ratio.
      {R"({"followMode":1,"oscToFollow":0,"mathOperation":2,"mathValue":1.5,"bweOffset":3})",
       [](const OscConfig& o) {
         EXPECT_EQ(o.follow.mode, FollowMode::kMath);
         EXPECT_EQ(o.follow.math_op, MathOp::kMul);
         EXPECT_EQ(o.follow.math_constant, 1.5);
         EXPECT_EQ(o.follow.bwe_delta_hz, 3.0f);
       }},
      {R"({"followMode":0,"oscToFollow":2,"numerator":3,"denominator":0.5})",
       [](const OscConfig& o) {
         // The followed oscillator is stored with the number from the file. The denominator 0.5
         // has to end as 1, because 0 would make the ratio divide by zero.
         EXPECT_EQ(o.follow.mode, FollowMode::kRatio);
         EXPECT_EQ(o.follow.target, 2);
         EXPECT_EQ(o.follow.ratio_num, 3u);
         EXPECT_EQ(o.follow.ratio_den, 1u);
       }},
      {R"({"followMode":2,"oscToFollow":1})",
       [](const OscConfig& o) { EXPECT_EQ(o.follow.mode, FollowMode::kBwe); }},
      {R"({"followMode":7,"oscToFollow":1,"numerator":3,"denominator":2})",
       [](const OscConfig& o) {
         // An unknown mode with a valid oscillator to follow falls back to a plain 1:1 ratio, and
         // the 3 and 2 from the file are not used.
         EXPECT_EQ(o.follow.mode, FollowMode::kRatio);
         EXPECT_EQ(o.follow.ratio_num, 1u);
         EXPECT_EQ(o.follow.ratio_den, 1u);
       }},
      {R"({"followMode":-1,"oscToFollow":1})",
       [](const OscConfig& o) { EXPECT_EQ(o.follow.mode, FollowMode::kRatio); }},
      {R"({"followMode":0,"oscToFollow":-1})",
       [](const OscConfig& o) { EXPECT_EQ(o.follow.mode, FollowMode::kNone); }},
      {R"({"followMode":1,"mathOperation":4})",
       [](const OscConfig& o) {
         EXPECT_EQ(o.follow.mode, FollowMode::kNone);  // no oscillator to follow
         // Operation 4 ends as kAdd, while 2 in the earlier case selects kMul.
         EXPECT_EQ(o.follow.math_op, MathOp::kAdd);
       }},
  };
  // Each case is a separate import, and the trace prints its JSON when a check fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osc);
    const ImportedV1Preset p = imported(with_osc(c.osc));
    c.check(p.state.quick[0]);
    EXPECT_EQ(p.state.quick[1], quillora_state_default().quick[1]);  // absent oscillators keep the default
  }
}

TEST_F(V1Import, NumberedKeysMixOneAndZeroBasedSuffixes) {
  // Suffixes differ by section. Oscillators and LFOs count from 1, so osc_4 is quick[3]; frequency
  // lists count from 0, so freq_osc_3 is tuning[3] and freq_osc_4 has no table. An envelope's
  // suffix is used as the index directly. A shared helper for all of them would shift some of
  // these by one.
  const ImportedV1Preset p = imported(R"({
    "oscSet_quick":{"oscillators":{"osc_4":{"powerState":true},"osc_0":{"powerState":true}}},
    "tuningData":{"baseFreq":440,"baseNote":300,"freq_lists":{"freq_osc_0":[100,200,300],"freq_osc_3":[100,200],
                                                               "freq_osc_4":[1,2,3]}},
    "lfoSetData":{"LFOs":{"LFO_1":{"waveType":1},"LFO_0":{"waveType":2}}},
    "envelopeSetData":{"envelopes":{"envelope_1":{"handlesData":
        "{\"handles\":[{\"x\":0,\"y\":0},{\"x\":0.01,\"y\":1},{\"x\":0.1,\"y\":0.4},{\"x\":0.5}]}"}}}})");
  EXPECT_TRUE(p.state.quick[3].enabled);
  EXPECT_TRUE(p.state.quick[0].enabled);  // osc_0 is no oscillator: the default (on) stays
  EXPECT_EQ(p.state.base_freq, 440.0);
  // The note is reduced to eight bits instead of being limited: 300 becomes 44.
  EXPECT_EQ(p.state.base_note, 300 % 256);
  const KeyTable defaults = key_table_default();
  EXPECT_EQ(p.state.tuning[0][2], 300.0);
  // Past the end of its list a table continues with the ratio of the last two entries: 300 / 200 =
  // 1.5, hence 450 and then 675. The list 100, 200 has the ratio 2 and continues with 400 and 800.
  EXPECT_DOUBLE_EQ(p.state.tuning[0][3], 450.0);
  EXPECT_DOUBLE_EQ(p.state.tuning[0][4], 675.0);
  EXPECT_EQ(p.state.tuning[3][2], 400.0);
  EXPECT_EQ(p.state.tuning[3][3], 800.0);
  EXPECT_EQ(p.state.tuning[1], defaults);
  EXPECT_EQ(p.state.tuning[2], defaults);
  EXPECT_EQ(p.motus.lfo[0].shape, 3u);  // LFO_1 is the first LFO: square
  EXPECT_EQ(p.motus.lfo[1].shape, 0u);
  // envelope_1 is ENV 2; ENV 1 keeps its start values.
  EXPECT_EQ(p.motus.env[0], MotusSnapshot{}.env[0]);
  // Times come from the distances between neighbouring handles at 4000 ms per unit of x: 0.01
  // gives 40, 0.1 - 0.01 gives 360 and 0.5 - 0.1 gives 1600. The sustain level is the y of the
  // third handle.
  EXPECT_EQ(p.motus.env[1].attack_ms, 40.0f);
  EXPECT_EQ(p.motus.env[1].decay_ms, 360.0f);
  EXPECT_EQ(p.motus.env[1].release_ms, 1600.0f);
  EXPECT_EQ(p.motus.env[1].sustain, 0.4f);
}

TEST_F(V1Import, KeyTableContinuationStaysPositiveAndFinite) {
  // A first entry of 0 gives no ratio: the table goes on in semitones instead of becoming infinite.
  const ImportedV1Preset p = imported(R"({"oscSet_quick":{"oscillators":{}},
      "tuningData":{"freq_lists":{"freq_osc_1":[0,100,"x",400]}}})");
  const KeyTable& t = p.state.tuning[1];
  // The text entry is filled in as if the list had ended there. As 100 / 0 is no usable ratio, one
  // equal-tempered semitone above 100 is expected, about 105.95.
  EXPECT_NEAR(t[2], 100.0 * std::exp2(1.0 / 12.0), 1e-9);
  EXPECT_EQ(t[3], 400.0);  // a later number still counts
  for (double f : t) EXPECT_TRUE(std::isfinite(f));
  // A table that still overflows keeps its finite entries; the others take the default table's, as a
  // current preset's out-of-range numbers take their defaults. A gain of 1000 dB does the same.
  const auto huge = import(R"({"oscSet_quick":{"oscillators":{}},
      "tuningData":{"freq_lists":{"freq_osc_0":[1e300,1e305]}}})");
  // The ratio here is 1e5, so the third entry would be 1e310, above the largest double. Many
  // entries overflow, yet the field gets a single note.
  ASSERT_TRUE(huge.ok()) << huge.error();
  EXPECT_EQ(huge->range_notes,
            std::vector<std::string>{"number out of range in `engine` field `tuning`: default used"});
  EXPECT_EQ(huge->state.tuning[0][0], 1e300);
  EXPECT_EQ(huge->state.tuning[0][127], quillora_state_default().tuning[0][127]);
  const auto loud = import(with_osc(R"({"gainDb":1000,"pan":0.5})"));
  ASSERT_TRUE(loud.ok()) << loud.error();
  // 1000 dB is a factor of 1e50, which does not fit a float. Just the gain falls back, and the
  // valid pan of the same oscillator stays.
  EXPECT_EQ(loud->state.quick[0].gain, OscConfig{}.gain);
  EXPECT_EQ(loud->state.quick[0].pan, 0.5f);
  EXPECT_EQ(loud->range_notes,
            std::vector<std::string>{"number out of range in `engine` field `quick`: default used"});
}

TEST_F(V1Import, PerKeyOscillators) {
  const ImportedV1Preset p = imported(R"({
    "oscSet_quick":{"oscillators":{"osc_1":{"powerState":true,"gainDb":0}}},
    "keysData":{"keys":[
      {"keyIndex":128,"oscillators":{"osc_1":{"pan":1}}},
      {"keyIndex":-1},{"keyIndex":60.0},{"oscillators":{}},
      {"keyIndex":60,"oscillators":{"osc_2":{"pan":0.5}}},
      {"keyIndex":60,"oscillators":{"osc_2":{"pan":-0.5}}},
      {"keyIndex":61}]}})");
  // Key indices 128 and -1 and the element without an index add no key. The size is asserted first
  // because `at` throws for a missing key.
  ASSERT_EQ(p.state.custom_keys.size(), 2u);
  const OscSet& k60 = p.state.custom_keys.at(60);
  EXPECT_EQ(k60[0], p.state.quick[0]);  // a copy of the quick oscillators as they stand
  EXPECT_EQ(k60[1].pan, -0.5f);         // the later element with the same key wins
  EXPECT_EQ(p.state.custom_keys.at(61), p.state.quick);
}

TEST_F(V1Import, WavetableReferencesShareSlotsAndRunOut) {
  // Five good files compete for four custom slots, and broken.wav exists but cannot be decoded.
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) put_wav(std::string("Pads/") + name);
  write_file(data.wavetables() / "broken.wav", "not a wav");
  const ImportedV1Preset p = imported(R"({
    "oscSet_quick":{"oscillators":{
      "osc_1":{"wtFileUrl":"Pads/a.wav"},"osc_2":{"wtFileUrl":"Pads/a.wav"},
      "osc_3":{"wtFileUrl":"Pads/b.wav"},"osc_4":{"wtFileUrl":"My Saw Lead"}}},
    "keysData":{"keys":[{"keyIndex":10,"oscillators":{
      "osc_1":{"wtFileUrl":"Pads/a.wav"},"osc_2":{"wtFileUrl":"Pads/c.wav"},
      "osc_3":{"wtFileUrl":"broken.wav"},"osc_4":{"wtFileUrl":"Pads/d.wav"}}},
      {"keyIndex":11,"oscillators":{"osc_1":{"wtFileUrl":"Pads/e.wav"}}}]}})");
  const auto& q = p.state.quick;
  // Custom slot s has the index 4 + s. Quick oscillators are served before the keys: a.wav takes 4
  // and keeps it for every later use, b.wav takes 5, c.wav 6 and d.wav 7.
  EXPECT_EQ(q[0].wavetable_idx, 4u);
  EXPECT_EQ(q[1].wavetable_idx, 4u);
  EXPECT_EQ(q[2].wavetable_idx, 5u);
  EXPECT_EQ(q[3].wavetable_idx, 1u);  // not found; the name suggests a saw
  const OscSet& k10 = p.state.custom_keys.at(10);
  EXPECT_EQ(k10[0].wavetable_idx, 4u);
  EXPECT_EQ(k10[1].wavetable_idx, 6u);
  // A file that fails to decode must not use up a slot, or d.wav would find none left. Neither
  // this name nor e.wav suggests a wave, so both get index 0.
  EXPECT_EQ(k10[2].wavetable_idx, 0u);
  EXPECT_EQ(k10[3].wavetable_idx, 7u);
  EXPECT_EQ(p.state.custom_keys.at(11)[0].wavetable_idx, 0u);
  EXPECT_EQ(p.state.custom_wavetable_paths[0], "Pads/a.wav");
  EXPECT_EQ(p.state.custom_wavetable_names[0], "a");
  EXPECT_EQ(p.state.custom_wavetable_names[3], "d");
  // Asserted because the next line dereferences it. Slot 2 holds c.wav, with index 6.
  ASSERT_TRUE(p.state.custom_wavetables[2]);
  EXPECT_EQ(p.state.custom_wavetables[2]->size(), 4096u);
  const std::string not_found = " non trovata nella libreria Orvendel/Wavetables — uso una forma base simile";
  // The warnings follow the order in which oscillators are read. broken.wav causes two: the reason
  // it could not be read, then the general one about the replacement.
  ASSERT_EQ(p.warnings.size(), 4u);
  EXPECT_EQ(p.warnings[0], "Wavetable V1 \"My Saw Lead\"" + not_found);
  // Only the start is compared, since the rest is the WAV reader's own message; `rfind` with
  // position 0 is a starts-with test.
  EXPECT_EQ(p.warnings[1].rfind("Wavetable V1 \"broken.wav\": ", 0), 0u) << p.warnings[1];
  EXPECT_EQ(p.warnings[2], "Wavetable V1 \"broken.wav\"" + not_found);
  EXPECT_EQ(p.warnings[3], "Wavetable V1 \"Pads/e.wav\": slot esauriti, uso forma base");
}

TEST_F(V1Import, ReferencesOutsideTheWavetableFoldersAreNotRead) {
  // The file is a readable WAV on purpose: if the importer followed the absolute path, it would
  // fill a custom slot. Instead the reference counts as not found, and the name leads to the saw,
  // index 1.
  write_file(data.dir / "outside" / "saw.wav", qlr::testing::wav_bytes(4096));
  const std::string outside = (data.dir / "outside" / "saw.wav").string();
  const ImportedV1Preset p = imported(with_osc(R"({"wtFileUrl":")" + outside + R"("})"));
  EXPECT_EQ(p.state.quick[0].wavetable_idx, 1u);
  EXPECT_FALSE(p.state.custom_wavetables[0]);
  ASSERT_EQ(p.warnings.size(), 1u);
}

TEST_F(V1Import, BasicWaveGuess) {
  // Case is ignored and a word may sit anywhere in the name. When several match, saw goes before
  // square, so "square saw" gives 1. Names without a match give 0.
  EXPECT_EQ(v1_basic_wave_guess("SuperSAW"), 1u);
  EXPECT_EQ(v1_basic_wave_guess("Pulse 25"), 2u);
  EXPECT_EQ(v1_basic_wave_guess("square saw"), 1u);
  EXPECT_EQ(v1_basic_wave_guess("Triad"), 3u);
  EXPECT_EQ(v1_basic_wave_guess("Glass"), 0u);
}

TEST_F(V1Import, LfosFilterEnvelopesReverbAndFixed) {
  const ImportedV1Preset p = imported(R"({"oscSet_quick":{"oscillators":{}},
    "settingsData":{"fixed":true},
    "lfoSetData":{"LFOs":{
      "LFO_1":{"powerState":false,"frequency":50,"waveType":9,"sync":true,"numerator":0,"denominator":100,
               "tempo":7,"phase":-0.25,"retrigger":true},
      "LFO_2":{"waveType":1.0,"frequency":0.001,"numerator":4294967299},
      "LFO_3":{"waveType":3}}},
    "filterData":{"powerState":true,"cutoff":5,"resonance":20,"filterType":3},
    "envelopeSetData":{"envelopes":{
      "envelope_2":{"handlesData":"{\"handles\":[{\"x\":0},{\"x\":0},{\"x\":9,\"y\":2},{\"x\":9}]}"},
      "envelope_3":{"handlesData":"{\"handles\":[{\"x\":0},{\"x\":1},{\"x\":2}]}"}}},
    "reverbData":{"size":2,"damping":-1,"dryWet":0.0005}})");
  // Out-of-range numbers move to the nearest limit: 50 Hz to 20, numerator 0 to 1, denominator 100
  // to 32. The phase wraps instead, so -0.25 becomes 0.75.
  const LfoSnapshot& l1 = p.motus.lfo[0];
  EXPECT_FALSE(l1.on);
  EXPECT_EQ(l1.rate_hz, 20.0f);
  EXPECT_EQ(l1.shape, 4u);
  EXPECT_TRUE(l1.sync);
  EXPECT_EQ(l1.num, 1u);
  EXPECT_EQ(l1.den, 32u);
  EXPECT_EQ(l1.note, 2u);
  EXPECT_EQ(l1.phase, 0.75f);
  EXPECT_TRUE(l1.retrig);
  EXPECT_FALSE(l1.invert);
  EXPECT_EQ(p.motus.lfo[1].shape, 0u);  // a float wave type is ignored
  EXPECT_EQ(p.motus.lfo[1].rate_hz, 0.02f);
  // 4294967299 is 2^32 + 3, so 3 remains; limiting the number instead would give the upper end of
  // the range.
  EXPECT_EQ(p.motus.lfo[1].num, 3u);  // the low 32 bits
  EXPECT_EQ(p.motus.lfo[2].shape, 1u);
  EXPECT_TRUE(p.motus.filter_on);
  // Cutoff 5 is raised to 20 and resonance 20 lowered to 10. The filter type is translated through
  // a mapping, here 3 to 5, not copied.
  EXPECT_EQ(p.motus.filter_cutoff, 20.0f);
  EXPECT_EQ(p.motus.filter_res, 10.0f);
  EXPECT_EQ(p.motus.filter_kind, 5u);
  // Two handles at the same x give an attack of 0, raised to 0.5 ms. The decay of 9 x 4000 = 36000
  // ms is cut to 15000, and the level 2 to 1.
  EXPECT_EQ(p.motus.env[2].attack_ms, 0.5f);
  EXPECT_EQ(p.motus.env[2].decay_ms, 15000.0f);
  EXPECT_EQ(p.motus.env[2].sustain, 1.0f);
  EXPECT_EQ(p.motus.env[3], MotusSnapshot{}.env[3]);  // three handles are not enough
  EXPECT_EQ(p.reverb.size, 1.0f);
  EXPECT_EQ(p.reverb.damp, 0.0f);
  EXPECT_EQ(p.reverb.width, 0.7f);
  // A dry/wet value of 0.0005 is so small that the reverb counts as off.
  EXPECT_FALSE(p.reverb.on);
  // Comparing the optional with true also fails when it is empty, so this checks presence and
  // value together.
  EXPECT_EQ(p.fixed, true);
  EXPECT_TRUE(p.warnings.empty());

  EXPECT_TRUE(imported(R"({"oscSet_quick":{"oscillators":{}},"reverbData":{}})").reverb.on);
  const ImportedV1Preset allpass =
      imported(R"({"oscSet_quick":{"oscillators":{}},"filterData":{"filterType":6}})");
  // A type without a counterpart becomes kind 0 and is reported. The filter stays off because the
  // file has no `powerState`.
  EXPECT_EQ(allpass.motus.filter_kind, 0u);
  EXPECT_FALSE(allpass.motus.filter_on);
  EXPECT_EQ(allpass.warnings,
            std::vector<std::string>{"Filtro V1 di tipo 6 (allpass/none) senza equivalente — passa-basso"});
}

// ---- Modulation ----

std::string mod(int type, int index, const std::string& param, const std::string& ratio = "0.5",
                const std::string& active = "true") {
  // `ratio` and `active` are pasted as raw JSON, which lets a test pass a quoted number as a ratio
  // of the wrong type; `param` gets its quotes here.
  return R"({"active":)" + active + R"(,"modulatorType":)" + std::to_string(type) + R"(,"modulatorIndex":)" +
         std::to_string(index) + R"(,"param":")" + param + R"(","ratio":)" + ratio + "}";
}
std::string mods(const std::vector<std::string>& list) {
  // The result is a complete object, so it can stand as the value of an oscillator, of an LFO or
  // of `filterData`.
  std::string out = R"({"modulationData":{"modulation":[)";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out + "]}}";
}

TEST_F(V1Import, OscillatorModulators) {
  const ImportedV1Preset p = imported(with_osc(
      mods({mod(0, 1, "wtPos", "0.4"), mod(0, 0, "delayL", "2.5"), mod(0, 0, "delayR", "0.1"),
            mod(1, 2, "pan", "-3"), mod(1, 3, "pan"), mod(2, 0, "pan"), mod(0, 0, "phaseR"),
            mod(0, 1, "gainDb", "0.2", "false"), mod(0, 1, "gainDb", "\"0.2\""), R"({"active":true})", "7"}),
      3));
  const ModMatrix& m = p.state.mod_matrix;
  // Each oscillator owns 12 destinations, so those of oscillator 3 start at 24: wtPos is 25, delay
  // 27 and pan 29. LFO index i is source 1 + i, and envelope index i is source 4 + i. Amounts are
  // limited to -1..1, turning 2.5 into 1 and -3 into -1.
  EXPECT_EQ(m[0], (ModRouting{2, 25, 0.4f, true, 0}));
  EXPECT_EQ(m[1], (ModRouting{1, 27, 1.0f, true, 0}));  // the second delay of the same LFO is dropped
  EXPECT_EQ(m[2], (ModRouting{6, 29, -1.0f, true, 0}));
  // Source 0 marks a free slot. The inactive entry, the quoted ratio, the entry without a
  // modulator and the bare 7 leave neither a route nor a warning.
  EXPECT_EQ(m[3].source, 0);
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            "Modulatore V1 sconosciuto (tipo 1, indice 3) — ignorato",
                            "Modulatore V1 sconosciuto (tipo 2, indice 0) — ignorato",
                            "Parametro V1 \"phaseR\" non modulabile in V2 — collegamento ignorato",
                        }));
}

TEST_F(V1Import, PerKeyNoticeOnceAndOnlyForAttemptedRoutes) {
  // Neither entry can become a route: the modulator index is unknown and phaseR has no
  // destination. Each gets its own warning, but the per-key notice must stay away.
  const std::string unknown = mods({mod(1, 5, "pan"), mod(0, 0, "phaseR")});
  const ImportedV1Preset none = imported(R"({"oscSet_quick":{"oscillators":{}},"keysData":{"keys":[
      {"keyIndex":1,"oscillators":{"osc_1":)" +
                                         unknown + "}}]}}");
  EXPECT_EQ(none.warnings.size(), 2u);
  EXPECT_EQ(std::count(none.warnings.begin(), none.warnings.end(), std::string(kV1PerKeyNotice)), 0);

  const std::string some = mods({mod(0, 0, "pan"), mod(0, 1, "pan")});
  const ImportedV1Preset twice = imported(R"({"oscSet_quick":{"oscillators":{}},"keysData":{"keys":[
      {"keyIndex":1,"oscillators":{"osc_1":)" +
                                          some + R"(}},
      {"keyIndex":300,"oscillators":{"osc_2":)" +
                                          some + "}}]}}");
  EXPECT_EQ(twice.warnings, std::vector<std::string>{std::string(kV1PerKeyNotice)});
  // Both keys add two routes, so the fourth is LFO 2 on the pan of oscillator 2: 12 + 5 = 17. Key
  // 300 creates no custom key, but its routes are still placed.
  EXPECT_EQ(twice.state.mod_matrix[3], (ModRouting{2, 17, 0.5f, true, 0}));  // an invalid key still counts
}

TEST_F(V1Import, FilterAndLfoModulators) {
  const ImportedV1Preset p = imported(
      R"({"oscSet_quick":{"oscillators":{}},
      "filterData":)" +
      mods({mod(1, 0, "cutoff"), mod(0, 2, "resonance"), mod(3, 0, "cutoff"), mod(0, 0, "drive")}) +
      R"(,"lfoSetData":{"LFOs":{"LFO_2":)" +
      mods({mod(0, 0, "rate"), mod(0, 0, "amplitude"), mod(0, 0, "shape"), mod(1, 9, "rate")}) + "}}}");
  const ModMatrix& m = p.state.mod_matrix;
  // Filter routes are placed before LFO routes. Unknown modulators, here type 3 and envelope index
  // 9, are dropped silently in these sections, while unsupported parameters are reported.
  EXPECT_EQ(m[0], (ModRouting{4, 48, 0.5f, true, 0}));
  EXPECT_EQ(m[1], (ModRouting{3, 49, 0.5f, true, 0}));
  EXPECT_EQ(m[2], (ModRouting{1, 79, 0.5f, true, 0}));
  EXPECT_EQ(m[3], (ModRouting{1, 82, 0.5f, true, 0}));
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            "Modulazione V1 del filtro su \"drive\" non supportata — ignorata",
                            "Modulazione V1 dell'LFO 2 su \"shape\" non supportata — ignorata",
                        }));
}

TEST_F(V1Import, FullMatrixWarnsPerNewPair) {
  // The quick oscillator 1 places three routes (a repeated pair is dropped silently); then 62 different
  // pairs on the per-key oscillators 2 and 3 meet a matrix with 61 free slots, and the filter one more.
  const std::string quick =
      mods({mod(0, 0, "gainDb"), mod(0, 0, "gainDb", "0.9"), mod(1, 1, "wtPos"), mod(0, 0, "pan")});
  std::string keys;
  int placed = 0;
  for (int n = 2; n <= 3; ++n) {
    std::vector<std::string> list;
    for (const char* param : {"gainDb", "wtPos", "frequency", "delay", "phase", "pan", "offset"}) {
      for (int type = 0; type <= 1; ++type) {
        for (int index = 0; index <= 2; ++index) {
          // Seven parameters with six modulators make 42 pairs for oscillator 2, which leaves 20
          // for oscillator 3. The last of those is the second modulator of the fourth parameter,
          // LFO 2 on delay, and this is the pair the first full-matrix warning must name.
          if (placed < 62) list.push_back(mod(type, index, param));
          placed += placed < 62 ? 1 : 0;
        }
      }
    }
    // Both elements use key 1. The later one replaces the key's oscillators, but the routes of
    // both count towards the matrix.
    keys += std::string(keys.empty() ? "" : ",") + R"({"keyIndex":1,"oscillators":{"osc_)" +
            std::to_string(n) + R"(":)" + mods(list) + "}}";
  }
  const ImportedV1Preset p = imported(R"({"oscSet_quick":{"oscillators":{"osc_1":)" + quick + R"(}},
      "keysData":{"keys":[)" + keys + R"(]},"filterData":)" +
                                      mods({mod(0, 0, "cutoff")}) + "}");
  const ModMatrix& m = p.state.mod_matrix;
  // The repeated pair came with 0.9, so an amount of 0.5 shows that the first entry wins.
  EXPECT_EQ(m[0], (ModRouting{1, 0, 0.5f, true, 0}));
  EXPECT_EQ(m[1], (ModRouting{5, 1, 0.5f, true, 0}));
  EXPECT_EQ(m[2], (ModRouting{1, 5, 0.5f, true, 0}));
  EXPECT_EQ(m[3], (ModRouting{1, 12, 0.5f, true, 0}));
  // With 3 + 61 routes no slot may be left free, otherwise the two warnings below would come too
  // early.
  for (const ModRouting& r : m) EXPECT_NE(r.source, 0);
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            std::string(kV1PerKeyNotice),
                            "Matrice piena: collegamento V1 LFO 2 → Osc 3 · Delay scartato",
                            "Matrice piena: collegamento V1 LFO 1 → Filter · Cutoff scartato",
                        }));
}

TEST(ModNames, DestinationLabels) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {0, "Osc 1 · Gain"},
      {13, "Osc 2 · WT Pos"},
      {47, "Osc 4 · ?"},
      {48, "Filter · Cutoff"},
      {61, "Zorurozor · Exposure"},
      {79, "LFO 2 · Rate"},
      {86, "ENV 4 · Depth"},
      {87, "Osc 1 · FM/AM ← Osc 1"},
      {94, "Osc 2 · FM/AM ← Osc 4"},
      {102, "Osc 4 · FM/AM ← Osc 4"},
      {103, "Dest 103"},
      {65535, "Dest 65535"},
  };
  // Ids 0 to 47 are four blocks of 12; 47 is the last of oscillator 4 and has no name of its own.
  // From 87 on the id is 87 + 4 x target + source, both counted from 0: 94 is target 1 and source
  // 3, so Osc 2 from Osc 4. 103 is the first id past the end.
  for (const auto& [id, label] : cases) EXPECT_EQ(mod_dest_name(id), label) << id;
  EXPECT_EQ(mod_source_name(7), "ENV 1");
  EXPECT_EQ(mod_source_name(13), "EXPRESSION");
  // 0 and 14 lie just outside the named sources on either side, and both give the dash.
  EXPECT_EQ(mod_source_name(0), "—");
  EXPECT_EQ(mod_source_name(14), "—");
}

}  // namespace
}  // namespace qlr::files
