// The effects rack's decisions without a window: the header summaries and their number text, the open
// state of a section over a header or tab click, the switch's hit area, the tab width, the combo faces
// and widths, and the TIME CHANGE selector's layout, curve and readouts.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "gui/modfx/delay_time_change_layout.hpp"
#include "gui/modfx/fx_rack_panel.hpp"
#include "gui/modfx/fx_rules.hpp"
#include "gui/modfx/fx_summaries.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "params/synth_params.hpp"

namespace qlr {
namespace {

// A number that rounds to zero keeps its sign: -0.4 with no decimals reads "-0", and -0.001 with
// two reads "-0.00". NaN and infinity come out as plain words, not as digits.
TEST(FxSummaries, FixedTextKeepsTheMinusOfANegativeZeroAndIgnoresTheLocale) {
  // A comma locale must not change the text.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{-0.4, 0, "-0"},   {-0.0, 0, "-0"},   {0.4, 0, "0"},       {2000.0, 0, "2000"}, {0.5, 2, "0.50"},
               {-0.001, 2, "-0.00"}, {1.234, 2, "1.23"}, {1.2, 1, "1.2"}, {NAN, 0, "nan"}, {-INFINITY, 0, "-inf"}};
  // EXPECT, not ASSERT: a mismatch must not leave the test early, or the comma locale would stay
  // set for the tests that run after it in this process.
  for (const auto& c : cases) EXPECT_EQ(fixed_text(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  // setlocale returns null and changes nothing when the German locale is not installed. The texts
  // are then checked under the locale already in force, and there is nothing to put back.
  if (old) std::setlocale(LC_NUMERIC, "C");
}

TEST(FxSummaries, EachSectionReadsItsValues) {
  EXPECT_EQ(filter_summary(3, 2000.0f, true), "LP 24 \u00b7 2000 Hz \u00b7 on");
  EXPECT_EQ(filter_summary(3, 2000.0f, false), "LP 24 \u00b7 2000 Hz \u00b7 off");
  // Kinds 12 and -1 are outside the list and fall back to index 0, "LP 12", so a bad index still
  // gives a readable header.
  EXPECT_EQ(filter_summary(12, 400.0f, true), "LP 12 \u00b7 400 Hz \u00b7 on");
  EXPECT_EQ(filter_summary(-1, 400.0f, true), "LP 12 \u00b7 400 Hz \u00b7 on");
  EXPECT_EQ(filter_summary(10, 400.0f, true), "Comb \u2212 \u00b7 400 Hz \u00b7 on");
  // With sync on, the division is shown and the 350 ms are ignored; with it off, the time is
  // shown, rounded to whole milliseconds (349.6 gives 350). Feedback and mix are fractions shown
  // times 100.
  EXPECT_EQ(delay_summary(true, 8, 350.0f, 0.35f, 0.25f), "1/8 \u00b7 fb 35 \u00b7 mix 25");
  EXPECT_EQ(delay_summary(false, 8, 349.6f, 0.35f, 0.25f), "350 ms \u00b7 fb 35 \u00b7 mix 25");
  EXPECT_EQ(reverb_summary(0.5f, 0.3f), "room 0.50 \u00b7 mix 30");
  // -0.004 is -0.4 %, which rounds to zero and keeps its minus as in fixed_text.
  EXPECT_EQ(tone_summary(-0.004f), "tilt -0%");
  EXPECT_EQ(tone_summary(0.5f), "tilt 50%");
  EXPECT_EQ(viva_summary(0.35f, 0.0f), "slop 35 \u00b7 drift 0");
  // The float nearest to 0.355 lies just below it, so two decimals give 0.35 and not 0.36.
  EXPECT_EQ(chorus_summary(0.355f, 0.5f), "0.35 Hz \u00b7 mix 50");
}

TEST(FxSummaries, TheRackReadsTheParametersAndTheBypassTurnsTheFilterOff) {
  SynthParams p;
  p.filter_kind.set_index(3);
  p.filter_cutoff.set_value(2000.0f);
  p.filter_on.set_value(true);
  p.delay_sync.set_value(true);
  p.delay_den.set_value(8);
  p.delay_note.set_index(2);  // Dotted: never shown
  p.delay_feedback.set_value(0.35f);
  p.delay_mix.set_value(0.25f);
  FxSwitches s = read_fx_switches(p);
  EXPECT_EQ(fx_section_summary(FxSection::Filter, p, s), "LP 24 \u00b7 2000 Hz \u00b7 on");
  EXPECT_EQ(fx_section_summary(FxSection::Delay, p, s), "1/8 \u00b7 fb 35 \u00b7 mix 25");
  p.fx_bypass.set_value(true);
  // The switches are a snapshot: without this second read, s would still hold the state from
  // before BYPASS.
  s = read_fx_switches(p);
  EXPECT_EQ(fx_section_summary(FxSection::Filter, p, s), "LP 24 \u00b7 2000 Hz \u00b7 off");
  // `on` keeps the section's own switch, while `active` also takes BYPASS into account. Index 1 is
  // FILTER, index 0 is VIVA.
  EXPECT_TRUE(s.on[1]) << "the header switch still shows on";
}

TEST(FxSwitches, BypassSilencesTheInsertsButNotViva) {
  const FxSwitches all = fx_switches_from(false, {true, true, true, true, true, true});
  for (bool a : all.active) EXPECT_TRUE(a);
  const FxSwitches bypassed = fx_switches_from(true, {true, true, true, true, true, true});
  EXPECT_TRUE(bypassed.active[0]) << "VIVA";
  for (size_t i = 1; i < kFxSectionCount; ++i) EXPECT_FALSE(bypassed.active[i]) << kFxSections[i].title;
  // One switch alone at index 2 shows that each state lands at its own index and does not spill
  // over to its neighbour.
  const FxSwitches off = fx_switches_from(false, {false, false, true, false, false, false});
  EXPECT_FALSE(off.active[0]);
  EXPECT_TRUE(off.active[2]);
  EXPECT_FALSE(off.active[1]);
}

TEST(FxOpenState, HeaderClicksFoldOutsideTheSwitchAndSaveOnlyOnAChange) {
  const ImRect header(ImVec2(100, 50), ImVec2(400, 76));  // cy 63; pill 366..392 × 56..70
  EXPECT_EQ(fx_switch_pill(header).Min.x, 366);
  EXPECT_EQ(fx_switch_pill(header).Max.y, 70);
  // The cases bracket a margin of about 4 points round the pill. On the left, x 362.5 still
  // belongs to the switch and 361.5 folds; above, y 52.5 belongs to it and 51.5 folds; on the
  // right, 395.5 belongs to it and 397 folds.
  const struct {
    ImVec2 click;
    bool folds;
  } clicks[] = {{{200, 63}, true},  {{380, 63}, false}, {{362.5f, 63}, false}, {{361.5f, 63}, true},
                {{395.5f, 63}, false}, {{380, 52.5f}, false}, {{380, 51.5f}, true}, {{397, 63}, true}};
  for (const auto& c : clicks) {
    // The arguments are the section's bit, the bits held open at start-up, the saved bits, the
    // header and the click. 257 is 256 + 1, so folding clears 256 and must leave the unrelated bit
    // 1 alone.
    const FxOpenStep step = fx_open_step(256, 0, 257, header, &c.click);
    EXPECT_EQ(step.open, !c.folds) << c.click.x << "," << c.click.y;
    EXPECT_EQ(step.save, c.folds);
    EXPECT_EQ(step.drawers_open, c.folds ? 1u : 257u);
  }
  // No click: what the preference says, nothing saved.
  const FxOpenStep idle = fx_open_step(256, 0, 257, header, nullptr);
  EXPECT_TRUE(idle.open);
  EXPECT_FALSE(idle.save);
  // Opening a closed section sets its bit.
  const ImVec2 middle(200, 63);
  const FxOpenStep opened = fx_open_step(2048, 0, 257, header, &middle);
  EXPECT_TRUE(opened.open);
  EXPECT_EQ(opened.drawers_open, 257u + 2048u);
  EXPECT_TRUE(opened.save);
  // A section held open at start-up closes for the frame only and is never stored.
  const FxOpenStep forced = fx_open_step(1024, 1024, 257, header, &middle);
  EXPECT_FALSE(forced.open);
  EXPECT_FALSE(forced.save);
  EXPECT_EQ(forced.drawers_open, 257u);
  // The next frame without a click finds the start-up bit still set, so the section is open again.
  EXPECT_TRUE(fx_open_step(1024, 1024, 257, header, nullptr).open);
}

// Unlike a header click, a tab click never closes: it ORs the bit in, 257 | 2048 = 2305. For an
// open section the bits stay the same and no save is asked for.
TEST(FxOpenState, ATabOpensItsSectionAndSavesOnlyWhenItWasClosed) {
  EXPECT_EQ(fx_tab_open_step(2048, 0, 257).drawers_open, 2305u);
  EXPECT_TRUE(fx_tab_open_step(2048, 0, 257).save);
  EXPECT_FALSE(fx_tab_open_step(256, 0, 257).save) << "already open";
  EXPECT_FALSE(fx_tab_open_step(1024, 1024, 257).save) << "held open at start-up";
  EXPECT_EQ(fx_tab_open_step(1024, 1024, 257).drawers_open, 257u);
}

TEST(FxSizes, TabsCombosAndTheSummaryRoom) {
  // Six tabs share what is left after 35 points of gaps: (500 - 35) / 6 = 77.5. At 150 the share
  // would be about 19.2, so the minimum of 24 applies.
  EXPECT_FLOAT_EQ(fx_tab_width(500), 77.5f);
  EXPECT_FLOAT_EQ(fx_tab_width(150), 24.0f);
  EXPECT_FLOAT_EQ(6 * fx_tab_width(300) + 5 * 5 + 10 * 1, 300.0f) << "the strip fills the width";
  // The kind combo shares the note-kind combo's width.
  EXPECT_FLOAT_EQ(note_kind_combo_width(60), 88);
  // Narrow and wide inputs are held within bounds: 60 is raised to 88 and 300 cut to 148, while
  // 120 lands between them at 110.
  EXPECT_FLOAT_EQ(note_kind_combo_width(300), 148);
  EXPECT_FLOAT_EQ(note_kind_combo_width(120), 110);
  EXPECT_EQ(shown_filter_kind(12), 0);
  EXPECT_EQ(filter_kind_name(12), "LP 12");
  EXPECT_EQ(filter_kind_name(7), "Ladder LP 24");
  EXPECT_EQ(note_kind_label(5), "Straight");
  // Title right edge at 200, header right at 300: (300 - 42) - 200 - 8 = 50.
  EXPECT_FLOAT_EQ(fx_summary_room(300, 200), 50);
  // (266 - 42) - 200 - 8 = 16.
  EXPECT_FLOAT_EQ(fx_summary_room(266, 200), 16) << "16 shows no summary";
}

TEST(TimeChange, LayoutByWidth) {
  const float m = 30;  // the wider of TAPE and CLEAN
  auto at = [](float w) { return ImRect(ImVec2(10, 100), ImVec2(10 + w, 180)); };
  EXPECT_FALSE(time_change_layout(at(57), m).has_value());
  EXPECT_FALSE(time_change_layout(at(58), 50).has_value()) << "58 with labels too long even without pictograms";
  // 58: m + 36 = 66 > 54, m + 16 = 46 <= 54: text only, box 54.
  const auto narrow = time_change_layout(at(58), m);
  // ASSERT, because reading through an empty optional below would be undefined behaviour.
  ASSERT_TRUE(narrow.has_value());
  EXPECT_FALSE(narrow->pictograms);
  EXPECT_FLOAT_EQ(narrow->box_right, 10 + 58 - 2);
  EXPECT_FLOAT_EQ(narrow->box_right - narrow->box_left, 54);
  const auto wide = time_change_layout(at(200), m);
  ASSERT_TRUE(wide.has_value());
  EXPECT_TRUE(wide->pictograms);
  // With room to spare the box takes only the width its content needs, 30 + 36 + 8 = 74, and does
  // not stretch over the 200 points.
  EXPECT_FLOAT_EQ(wide->box_right - wide->box_left, m + 36 + 8);
  // The area runs from y 100 to 180, so its middle is 140; the box starts 39 above it, at 101.
  EXPECT_FLOAT_EQ(wide->top, 140 - 39) << "centred on the area";
  EXPECT_FLOAT_EQ(wide->row(1).Min.y, wide->top + 38);
  EXPECT_FLOAT_EQ(wide->row(1).Max.y, wide->top + 61);
  // A short area: the box starts at its top.
  const auto flat = time_change_layout(ImRect(ImVec2(0, 0), ImVec2(200, 40)), m);
  ASSERT_TRUE(flat.has_value());
  // Centring would give 20 - 39 = -19, above the area, so the top is held at 0.
  EXPECT_FLOAT_EQ(flat->top, 0);
}

TEST(TimeChange, ReadoutsAtInertiaZeroHalfAndOne) {
  // The time grows geometrically with inertia, so one half gives the geometric mean of the ends:
  // sqrt(3 * 1200) = 60 for tape and sqrt(10 * 400), about 63, for clean. Inertia outside 0 to 1
  // is clamped, and NaN counts as 0.
  const struct {
    bool tape;
    float inertia;
    const char* text;
  } cases[] = {{true, 0, "3 ms"},   {false, 0, "10 ms"},   {true, 0.5f, "60 ms"}, {false, 0.5f, "63 ms"},
               {true, 1, "1.2 s"},  {false, 1, "400 ms"},  {true, 2, "1.2 s"},    {false, -1, "10 ms"},
               {true, NAN, "3 ms"}};
  for (const auto& c : cases) {
    EXPECT_EQ(time_change_text(time_change_ms(c.tape, c.inertia)), c.text) << c.tape << " " << c.inertia;
  }
  EXPECT_EQ(time_change_label(true), "glide");
  EXPECT_EQ(time_change_label(false), "fade");
}

TEST(TimeChange, TheCurveIsFlatAtBothEndsAndTheTitleFallsBack) {
  const ImRect r(ImVec2(0, 0), ImVec2(12, 9));
  // Thirteen points span the 12-point width, one per unit of x. Since y grows downward, a rising
  // curve starts at 9 and ends at 0. Point 2 lies at 2/12 of the width, still inside the flat
  // first fifth.
  const auto rising = curve_points(r, true);
  EXPECT_FLOAT_EQ(rising[0].y, 9);
  EXPECT_FLOAT_EQ(rising[2].y, 9) << "flat over the first fifth";
  EXPECT_FLOAT_EQ(rising[6].y, 4.5f);
  EXPECT_FLOAT_EQ(rising[12].y, 0);
  EXPECT_FLOAT_EQ(rising[12].x, 12);
  const auto falling = curve_points(r, false);
  EXPECT_FLOAT_EQ(falling[0].y, 0);
  EXPECT_FLOAT_EQ(falling[12].y, 9);
  // Widths as measured: 11 letters at 5 points plus the spacing between them.
  auto measure = [](float size, float spacing) { return 11 * size * 0.8f + 10 * spacing; };
  // As the room shrinks from 100 to 72 and 66, the letter spacing is given up first, 1.1 to 0.5 to
  // 0. Only at 60 does the size drop to 6.5, where the letters alone measure 11 * 6.5 * 0.8 =
  // 57.2.
  EXPECT_FLOAT_EQ(time_change_title_look(100, measure).spacing, 1.1f);
  EXPECT_FLOAT_EQ(time_change_title_look(72, measure).spacing, 0.5f);
  EXPECT_FLOAT_EQ(time_change_title_look(66, measure).spacing, 0.0f);
  EXPECT_FLOAT_EQ(time_change_title_look(60, measure).size, 6.5f);
  // The row colours switch when the highlight passes the middle.
  EXPECT_GT(time_change_closeness(0, 0.49f), 0.5f);
  EXPECT_LT(time_change_closeness(0, 0.51f), 0.5f);
  EXPECT_GT(time_change_closeness(1, 0.51f), 0.5f);
}

}  // namespace
}  // namespace qlr
