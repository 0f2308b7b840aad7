// The sound panels' rules without a window: wave names and shapes, the tab pulse, the custom slot
// choice, the follow lists and the ORRERY line, the OCTAVE stepper's proposals, the FREQ readout text
// and the knob table.

#include <gtest/gtest.h>

#include <cmath>

#include "gui/sound/delay_rows.hpp"
#include "gui/sound/osc_rows.hpp"
#include "gui/sound/wave_kinds.hpp"
#include "gui/sound/wave_slots.hpp"
#include "gui/widgets/strip_knob.hpp"

namespace qlr {
namespace {

// Kinds 4 to 7 stand for the custom slots 0 to 3, so the slot index is the kind minus 4. A custom
// name is shown in capitals, where the German sharp s becomes two letters, and an unnamed slot
// shows its kind plus one: kind 4 gives EMPTY 5.
TEST(WaveKinds, DisplayNames) {
  QuilloraState p;
  p.custom_wavetable_names[2] = "Bell pad";
  p.custom_wavetable_names[3] = "stra\u00dfe";
  struct Case {
    uint32_t kind;
    std::string name;
  };
  // Kind 9 is the first number past NOISE and 1000 is far outside; both must give the question
  // mark instead of reaching for a slot that does not exist.
  for (const Case& c : {Case{0, "SINE"}, {1, "SAW"}, {2, "SQUARE"}, {3, "TRIANGLE"}, {8, "NOISE"}, {4, "EMPTY 5"},
                        {5, "EMPTY 6"}, {6, "BELL PAD"}, {7, "STRASSE"}, {9, "?"}, {1000, "?"}}) {
    EXPECT_EQ(wave_display_name(c.kind, p), c.name) << c.kind;
  }
}

TEST(WaveKinds, ShapeValuesAtTheirEdges) {
  CustomSlots slots;
  EXPECT_FLOAT_EQ(wave_shape_value(1, slots, 0, 0.0f), 1.0f);
  // SAW falls in a straight line from 1 to -1, so phase 0.75 gives 1 - 2 * 0.75 = -0.5.
  EXPECT_FLOAT_EQ(wave_shape_value(1, slots, 0, 0.75f), -0.5f);
  EXPECT_EQ(wave_shape_value(2, slots, 0, 0.4999f), 1.0f);
  EXPECT_EQ(wave_shape_value(2, slots, 0, 0.5f), -1.0f) << "SQUARE switches sign exactly at 0.5";
  EXPECT_FLOAT_EQ(wave_shape_value(3, slots, 0, 0.25f), 1.0f);
  // The last quarter of TRIANGLE climbs from -1 back to 0: 4 * 0.8 - 4 = -0.8.
  EXPECT_FLOAT_EQ(wave_shape_value(3, slots, 0, 0.8f), -0.8f);
  EXPECT_EQ(wave_shape_value(9, slots, 0, 0.3f), 0.0f);
  // NOISE: 96 fixed steps, the same every call; step 1 is (0x9E3779B1 >> 16) / 32767.5 - 1.
  EXPECT_FLOAT_EQ(wave_shape_value(8, slots, 0, 1.5f / 96.0f),
                  static_cast<float>((0x9E3779B1u >> 16) / 32767.5 - 1.0));
  // The frame number must not change NOISE: phase 0.2 falls in step 19 (0.2 * 96 = 19.2) for frame
  // 0 and for frame 3.
  EXPECT_EQ(wave_shape_value(8, slots, 0, 0.2f), wave_shape_value(8, slots, 3, 0.2f));
  EXPECT_EQ(wave_shape_value(8, slots, 0, 0.0f), -1.0f);
  // Custom slots: frames of 2048, the frame index held to the last frame, an empty slot reads 0.
  SampleList three(3 * 2048);
  // The integer division comes before the cast, so each frame is flat at its own number plus a
  // half: 0.5, 1.5, 2.5. The value read back then tells which frame was used, and asking for frame
  // 9 must give frame 2's 2.5.
  for (std::size_t i = 0; i < three.size(); ++i) three[i] = static_cast<float>(i / 2048) + 0.5f;
  slots[1] = three;
  EXPECT_EQ(wave_shape_value(5, slots, 1, 0.5f), 1.5f);
  EXPECT_EQ(wave_shape_value(5, slots, 9, 0.5f), 2.5f);
  EXPECT_EQ(wave_shape_value(4, slots, 0, 0.5f), 0.0f);
  slots[2] = SampleList(100, 0.25f);  // shorter than one frame: frame 0, samples past the data read 0
  // Phase 0.01 is sample 20 of 2048 and lies within the 100 stored samples; phase 0.9 is sample
  // 1843 and lies past them.
  EXPECT_EQ(wave_shape_value(6, slots, 0, 0.01f), 0.25f);
  EXPECT_EQ(wave_shape_value(6, slots, 0, 0.9f), 0.0f);
}

TEST(WaveKinds, MorphFramesAndTheThumbnailCurve) {
  EXPECT_EQ(morph_frames(1, 0.7f).a, 0u);
  EXPECT_EQ(morph_frames(1, 0.7f).t, 0.0f);
  // The position is scaled by the last frame index, not by the frame count: 0.5 * 2 = 1.0 lands
  // exactly on frame 1.
  const FrameBlend mid = morph_frames(3, 0.5f);
  EXPECT_EQ(mid.a, 1u);
  EXPECT_EQ(mid.b, 2u);
  EXPECT_EQ(mid.t, 0.0f) << "three frames at 0.5 draw frame 1 unblended";
  // At the very end the pair stays 1 and 2 with a full blend, so no frame 3 is asked for.
  const FrameBlend end = morph_frames(3, 1.0f);
  EXPECT_EQ(end.a, 1u);
  EXPECT_EQ(end.b, 2u);
  EXPECT_EQ(end.t, 1.0f);
  CustomSlots slots;
  SampleList three(3 * 2048);
  // The frames are flat at 0, 0.25 and 0.5. With the end blend from above, any point of the curve
  // must read 0.5; a curve left on frame 1 would read 0.25.
  for (std::size_t i = 0; i < three.size(); ++i) three[i] = static_cast<float>(i / 2048) * 0.25f;
  slots[0] = three;
  const std::vector<float> v = shape_curve_values(72, 2, 4, slots, end.a, end.b, end.t);
  ASSERT_EQ(v.size(), 72u);
  EXPECT_FLOAT_EQ(v[10], 0.5f) << "frame 2";
  // Two cycles of SAW ending exactly at the end of the second; values clamp.
  const std::vector<float> saw = shape_curve_values(72, 2, 1, slots, 0, 0, 0);
  EXPECT_FLOAT_EQ(saw[0], 1.0f);
  // The last point must take phase 1, where SAW is -1. If the phase wrapped to 0 there, the curve
  // would jump back up to 1.
  EXPECT_FLOAT_EQ(saw[71], -1.0f);
  slots[1] = SampleList(2048, 3.0f);
  EXPECT_EQ(shape_curve_values(4, 1, 5, slots, 0, 0, 0)[1], 1.0f);
  // An empty slot draws a flat line on the centre.
  std::vector<ImVec2> pts(72);
  const std::vector<float> flat = shape_curve_values(72, 2, 6, slots, 0, 0, 0);
  // The box runs from y 3 to y 29, so its centre is (3 + 29) / 2 = 16, and the points span the
  // full width from x 3 to x 43.
  shape_curve_points(flat, ImVec2(3, 3), ImVec2(43, 29), pts);
  for (const ImVec2& p : pts) EXPECT_EQ(p.y, 16.0f);
  EXPECT_EQ(pts.front().x, 3.0f);
  EXPECT_EQ(pts.back().x, 43.0f);
  const std::vector<float> full{1.0f};
  std::vector<ImVec2> one(1);
  shape_curve_points(full, ImVec2(0, 0), ImVec2(10, 100), one);
  // Screen y grows downward, so a positive value is subtracted. A full value takes 0.42 of the
  // height: in a box 100 high it rises 42 above the centre at 50.
  EXPECT_FLOAT_EQ(one[0].y, 50.0f - 42.0f);
  // The drawer preview: 96 points, phase i / 95, nothing without a blend.
  const std::vector<ImVec2> preview = drawer_wave_points(0, 96, PreviewBlend{0, 0, 0}, 1, slots, 0, 95, 50, 10);
  ASSERT_EQ(preview.size(), 96u);
  // The centre is 50 and the amplitude 10: SAW starts at 1, giving 40, and ends at -1, giving 60.
  EXPECT_FLOAT_EQ(preview[0].y, 40.0f);
  EXPECT_FLOAT_EQ(preview[95].y, 60.0f);
  EXPECT_FLOAT_EQ(preview[95].x, 95.0f);
  EXPECT_EQ(drawer_wave_points(0, 96, std::nullopt, 1, slots, 0, 95, 50, 10)[3].y, 50.0f);
}

TEST(OscTabs, ArrivalPulse) {
  // Without an arrival time a tab has its plain brightness of 1 and no pulse is running.
  EXPECT_EQ(tab_pulse(std::nullopt, 5.0, 0), 1.0f);
  EXPECT_FALSE(tab_pulse_running(std::nullopt, 5.0, 0));
  // 0.24 s after an arrival: tab 1 at its brightest, tab 4 (starting at 0.39 s) still dark.
  EXPECT_NEAR(tab_pulse(10.0, 10.24, 0), 1.394, 0.001);
  EXPECT_EQ(tab_pulse(10.0, 10.24, 3), 0.0f);
  // A tab still waiting for its turn already counts as running, although its brightness is 0;
  // otherwise the pulse would seem over before the later tabs had lit.
  EXPECT_TRUE(tab_pulse_running(10.0, 10.24, 3));
  // Tab 1 starts 0.12 s after the arrival and its pulse lasts 0.35 s, so by 0.5 s it is back at
  // exactly 1.
  EXPECT_EQ(tab_pulse(10.0, 10.5, 0), 1.0f);
  EXPECT_FALSE(tab_pulse_running(10.0, 10.5, 0));
  // At 0.18 s tab 1 is 0.06 s into its pulse. The fade-in takes 0.12 s, so it is half done, and it
  // multiplies a glow that sinks from 1.6 to 1 over the 0.35 s.
  EXPECT_NEAR(tab_pulse(10.0, 10.18, 0), 0.5 * (1.6 - 0.6 * 0.06 / 0.35), 1e-6);
}

// Slot choice, by cases: the QUICK waves, the overrides and what is edited.
TEST(WaveSlots, ChoiceTable) {
  struct Case {
    std::string what;
    std::array<uint32_t, 4> quick;
    // Overrides by key; each gives the wave kinds of all four oscillators for that key.
    std::map<uint8_t, std::array<uint32_t, 4>> keys;
    uint64_t osc;
    // True when the override of the selected key is being edited, false when the QUICK set is.
    // This decides whose use of a slot counts as the oscillator's own.
    bool meta;
    std::optional<std::string> ref;
    SlotChoice expected;
  };
  using K = SlotChoice::Kind;
  const std::vector<Case> cases{
      {"same reference, shared slot", {0, 0, 6, 0}, {{60, {6, 6, 6, 6}}}, 0, false, "pads/x.wav", {K::AlreadyLoaded, 6}},
      {"its own slot, alone", {0, 5, 0, 0}, {}, 1, false, "new.wav", {K::LoadInto, 5}},
      {"shared own slot: home is used, first free", {4, 4, 0, 0}, {}, 0, false, "new.wav", {K::LoadInto, 5}},
      {"META: only the edited override plays slot 6", {0, 0, 0, 0}, {{60, {0, 0, 6, 0}}}, 2, true, "n.wav",
       {K::LoadInto, 6}},
      {"QUICK: the same oscillator's override does not hold it", {0, 0, 6, 0}, {{60, {0, 0, 6, 0}}}, 2, false,
       "n.wav", {K::LoadInto, 6}},
      {"QUICK: another oscillator's override holds it", {0, 0, 6, 0}, {{60, {0, 6, 0, 0}}}, 2, false, "n.wav",
       {K::LoadInto, 4}},
      {"META: another key holds it", {0, 0, 0, 0}, {{60, {0, 0, 6, 0}}, {62, {0, 0, 6, 0}}}, 2, true, "n.wav",
       {K::LoadInto, 4}},
      {"basic shape: home slot", {0, 0, 0, 0}, {}, 3, false, std::nullopt, {K::LoadInto, 7}},
      {"its own slot while it plays it alone, all others used", {4, 5, 6, 7}, {}, 0, false, "n.wav",
       {K::LoadInto, 4}},
      {"all in use by others", {0, 5, 6, 7}, {{60, {0, 4, 6, 7}}}, 0, false, "n.wav", {K::NoSlot, 0}},
      {"without a reference the same wave loads again", {0, 0, 6, 0}, {}, 0, false, std::nullopt, {K::LoadInto, 4}},
  };
  for (const Case& c : cases) {
    GuiState s;
    for (std::size_t i = 0; i < 4; ++i) s.patch.quick[i].wavetable_idx = c.quick[i];
    for (const auto& [key, waves] : c.keys) {
      // Each override starts as a copy of the QUICK set, so the two differ in their wave kinds
      // alone.
      OscSet set = s.patch.quick;
      for (std::size_t i = 0; i < 4; ++i) set[i].wavetable_idx = waves[i];
      s.patch.custom_keys[key] = set;
    }
    // Slot 2, kind 6, holds data and a reference in every case, so a case reaches AlreadyLoaded
    // just by asking for that same path.
    s.patch.custom_wavetables[2] = SampleList(2048);
    s.patch.custom_wavetable_paths[2] = "pads/x.wav";
    s.selected_key = 60;
    // The working set has to mirror what is being edited: key 60's override in META when there is
    // one, the QUICK set otherwise.
    s.working_osc = c.meta && s.patch.custom_keys.count(60) ? s.patch.custom_keys[60] : s.patch.quick;
    EXPECT_EQ(assign_custom_wave_slot(s, c.osc, c.meta, c.ref), c.expected) << c.what;
    // The status line must speak up when no slot is found and stay untouched on every other
    // outcome.
    EXPECT_EQ(s.status_text.has_value(), c.expected.kind == K::NoSlot) << c.what;
    if (s.status_text) {
      EXPECT_EQ(*s.status_text, kNoSlotText);
    }
  }
  // A reference equal to a slot without data is not "already loaded".
  GuiState s;
  s.patch.custom_wavetable_paths[1] = "a.wav";
  EXPECT_EQ(assign_custom_wave_slot(s, 0, false, std::string("a.wav")), (SlotChoice{K::LoadInto, 4}));
}

TEST(FollowRows, ListsPresetsAndTheFigureLine) {
  // The argument is the zero-based index of the following oscillator, which is left out so that it
  // cannot follow itself: index 2 drops OSC 3. Values are indexes too, with -1 for None.
  const auto targets = follow_target_list(2);
  std::vector<std::string> texts;
  for (const auto& t : targets) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"None", "OSC 1", "OSC 2", "OSC 4"}));
  EXPECT_EQ(targets[3].value, 3);
  EXPECT_EQ(targets[0].value, -1);
  const auto modes = follow_mode_list();
  EXPECT_EQ(modes[0].text, "Ratio");
  // Ratio comes first in the list but carries the value 2, so a stored mode must be matched by
  // value and not by row position.
  EXPECT_EQ(modes[0].value, 2);
  EXPECT_EQ(modes[1].text, "Math");
  EXPECT_EQ(modes[2].text, "Bwe");
  // A ratio of 0 to 0 is drawn as 1 by 1, and 26 to 16 is reduced by its common divisor 2 to 13 by
  // 8.
  EXPECT_EQ(xy_figure_text(0, 0), "XY figure: 1 \u00d7 1 lobes (oscs on X and Y)");
  EXPECT_EQ(xy_figure_text(26, 16), "XY figure: 13 \u00d7 8 lobes (oscs on X and Y)");
  int lit = 0;
  for (const OrreryPreset& p : kOrreryPresets) lit += orrery_selected(p, 26, 16);
  EXPECT_EQ(lit, 0) << "26:16 lights no chip";
  std::vector<std::string_view> three_two;
  for (const OrreryPreset& p : kOrreryPresets) {
    if (orrery_selected(p, 3, 2)) three_two.push_back(p.label);
  }
  EXPECT_EQ(three_two.size(), 2u) << "both 3:2 chips light together";
}

TEST(PitchRows, OctaveStepperAndFreqReadout) {
  EXPECT_EQ(octave_text(1), "+1");
  EXPECT_EQ(octave_text(0), "0");
  EXPECT_EQ(octave_text(-3), "-3");
  struct Case {
    int32_t n;
    bool left;
    float wheel;
    bool hovered;
    bool right;
    std::optional<int32_t> out;
  };
  // The result is the new octave, not the step, and nothing at a limit. The wheel counts only
  // while hovered and needs more than 2.0, then moves by one however far it turned. When inputs
  // clash, right beats left at 0 and the wheel beats left at 2.
  for (const Case& c : {Case{4, false, 5, true, false, std::nullopt}, Case{4, false, 0, false, true, std::nullopt},
                        Case{-4, true, 0, false, false, std::nullopt}, Case{0, false, 2.0f, true, false, std::nullopt},
                        Case{0, false, 2.5f, true, false, 1}, Case{0, false, 2.5f, false, false, std::nullopt},
                        Case{0, false, -3, true, false, -1}, Case{0, true, 0, false, true, 1},
                        Case{2, true, 3, true, false, 3}}) {
    EXPECT_EQ(octave_proposal(c.n, -4, 4, c.left, c.wheel, c.hovered, c.right), c.out)
        << c.n << " " << c.left << " " << c.wheel << " " << c.right;
  }
  // A frequency in the thousands drops its decimals even though two were asked for. Three decimals
  // make the text longer and bring the smaller size 8.
  EXPECT_EQ(freq_readout_text(1234.4, 2).text, "1234");
  EXPECT_EQ(freq_readout_text(1234.4, 2).size, 9.0f);
  EXPECT_EQ(freq_readout_text(261.6256, 3).text, "261.626");
  EXPECT_EQ(freq_readout_text(261.6256, 3).size, 8.0f);
  EXPECT_EQ(freq_readout_text(432.0, 2).text, "432.00");
}

TEST(KnobRows, TableGivesRangesRoutesAndRings) {
  for (std::size_t i = 0; i < kKnobRows.size(); ++i) {
    // A row added or moved in the table without the same change in the id order fails here.
    EXPECT_EQ(static_cast<std::size_t>(kKnobRows[i].id), i) << "the table is in id order";
  }
  const KnobRowSpec& fine = knob_row_spec(KnobRowId::Fine);
  EXPECT_EQ(fine.label, "FINE");
  EXPECT_EQ(knob_normalized(fine, 0.0f), 0.5f);
  EXPECT_EQ(knob_normalized(knob_row_spec(KnobRowId::Offset), 1200.0f), 0.75f);
  EXPECT_EQ(knob_normalized(knob_row_spec(KnobRowId::Pan), 0.0f), 0.5f) << "PAN's ring at the centre";
  EXPECT_TRUE(knob_row_spec(KnobRowId::DelayLeft).host);
  EXPECT_FALSE(knob_row_spec(KnobRowId::DelayRight).host) << "DEL R is no host parameter";
  // DEL R still routes to the shared delay destination, so having no host parameter does not take
  // away its modulation.
  EXPECT_EQ(knob_row_spec(KnobRowId::DelayRight).destination, mod_dest::kDelay);
  EXPECT_FALSE(knob_row_spec(KnobRowId::Morph).gem);
  EXPECT_EQ(knob_row_spec(KnobRowId::Gain).double_click, 0.5f);
  EXPECT_EQ(strip_knob_decimals(knob_row_spec(KnobRowId::MathValue).min, knob_row_spec(KnobRowId::MathValue).max), 0);
  EXPECT_EQ(strip_knob_decimals(0, 50), 1) << "\u0394 Hz";
  // VALUE keeps the math operation and widens to f64.
  OscConfig c;
  c.follow.math_op = MathOp::kMul;
  const engine::QuickChange m = knob_row_spec(KnobRowId::MathValue).change(c, 12.5f);
  // The second config starts from its defaults, so the multiply operation can reach it only
  // through the change itself. 12.5 is exact in both float widths, which allows the plain
  // equality.
  OscConfig after;
  engine::apply_quick_change(m, after);
  EXPECT_EQ(after.follow.math_op, MathOp::kMul);
  EXPECT_EQ(after.follow.math_constant, 12.5);
  // The delay character knobs: RATE shows one decimal, the others two.
  for (const DelayCharacterKnob& k : kDelayCharacterKnobs) {
    EXPECT_EQ(strip_knob_decimals(k.min, k.max), k.label == "RATE" ? 1 : 2) << k.label;
  }
}

}  // namespace
}  // namespace qlr
