// The widgets' decisions without a window: text formatting, drag and scroll arithmetic, sizes, the
// lever's easing and clicks, the knob strip's frame and the rim's scale.

#include <gtest/gtest.h>

#include <cmath>

#include "common/comma_locale.hpp"
#include "common/number_text.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/graft.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/strip_knob.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr {
namespace {

// Modifiers come out in a fixed order with Ctrl first, whatever order the symbols had. Command and
// Control both become Ctrl and merge into one. A plus sign joins a modifier to a following key,
// but not to a space or a hyphen.
TEST(ShortcutLabel, SymbolsBecomeKeyNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"\u2318Z", "Ctrl+Z"},
      {"\u21e7\u2318Z", "Ctrl+Shift+Z"},
      {"\u2325\u2318K", "Ctrl+Alt+K"},
      {"\u2303\u2318F", "Ctrl+F"},
      {"\u2318 fine", "Ctrl fine"},
      {"(or \u2325-click the control)", "(or Alt-click the control)"},
      {"Drag or scroll to adjust (\u2318 fine, Shift fast) \u00b7 click to type",
       "Drag or scroll to adjust (Ctrl fine, Shift fast) \u00b7 click to type"},
      {"\u2318\u21e7", "Ctrl+Shift"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shortcut_label(in), out) << in;
}

TEST(TextFormatters, RomanNumeralsAndTakeAges) {
  // Zero has no Roman numeral and stays a digit; numbers above 99 are shown as 99.
  const std::pair<uint64_t, const char*> romans[] = {{0, "0"}, {4, "IV"}, {9, "IX"}, {49, "XLIX"}, {99, "XCIX"},
                                                      {150, "XCIX"}};
  for (const auto& [n, text] : romans) EXPECT_EQ(roman_numeral(n), text) << n;
  // Pairs on both sides of each limit, in seconds. A limit belongs to the smaller unit: 5400 is
  // still 90 minutes, while 5401 is 1.5003 hours and shows as 2 h.
  const std::pair<uint64_t, const char*> ages[] = {{0, "just now"},        {90, "just now"},     {91, "2 min ago"},
                                                   {5400, "90 min ago"},   {5401, "2 h ago"},    {129600, "36 h ago"},
                                                   {129601, "yesterday"},  {172800, "yesterday"}, {172801, "2 days ago"}};
  for (const auto& [s, text] : ages) EXPECT_EQ(elapsed_label(s), text) << s;
}

// Lengths: centimetres in their shortest decimal form, inches with one decimal, and a point whatever
// the process's locale, so that the slider's own typed draft reads back.
TEST(TextFormatters, LengthsAreShortestCentimetresOrInchesWithAPointUnderAnyLocale) {
  QLR_UNDER_COMMA_LOCALE(comma);
  const struct {
    float cm;
    bool imperial;
    const char* text;
  } cases[] = {{12.5f, false, "12.5 cm"}, {24.6f, false, "24.6 cm"},   {30.0f, false, "30 cm"},
               {3.25f, false, "3.25 cm"}, {40.64f, false, "40.64 cm"}, {30.494247f, false, "30.494247 cm"},
               {20.0f, true, "7.9 in"},   {100.0f, true, "39.4 in"},   {25.4f, true, "10.0 in"},
               {40.0f, true, "15.7 in"}};
  for (const auto& c : cases) {
    EXPECT_EQ(length_text(c.cm, c.imperial), c.text) << c.cm;
    // Cuts off the last three characters, the space and the two-letter unit, which leaves what the
    // user would find in the typed draft.
    const std::string number = std::string(c.text).substr(0, std::string(c.text).size() - 3);
    const std::optional<double> back = parse_length_input(c.imperial, number);
    ASSERT_TRUE(back) << number << ": the draft is taken";
    if (c.imperial) {
      // One decimal of an inch can be off by 0.05 in, and 0.05 × 2.54 = 0.127 cm, hence the
      // tolerance of 0.13.
      EXPECT_NEAR(*back, c.cm, 0.13) << number;
    } else {
      // Centimetres must read back to exactly the same float, since the text is the shortest
      // decimal that still identifies it.
      EXPECT_EQ(static_cast<float>(*back), c.cm) << number << ": the stored length reads back";
    }
  }
}

// A length kept through a parameter's normalized value reads as the decimal that was typed.
TEST(TextFormatters, ALengthKeptByAParameterReadsAsTheDecimalThatKeepsIt) {
  // The skewed range makes the trip to a normalized value and back inexact, so a typed 21.4 may
  // return with its last bits changed.
  const framework::FloatParam size("Size", 5.0f, framework::FloatRange::skewed(5.0f, 50.0f, 0.61557221f));
  // Tells the formatter what the parameter would keep for a given length. With it the formatter
  // can prefer a short decimal that is stored as the same value over the long digits of the stored
  // float.
  const LengthStore kept = [&](float cm) { return size.preview_plain(size.preview_normalized(cm)); };
  for (const float typed : {12.5f, 21.4f, 30.5f, 49.9f, 5.0f}) {
    const float stored = kept(typed);
    // The expected text has one decimal, except for 5.0, which is written without a fraction.
    EXPECT_EQ(length_text(stored, false, kept),
              fixed_text(static_cast<double>(typed), typed == 5.0f ? 0 : 1) + " cm")
        << stored;
  }
}

// The step is the largest power of ten that does not exceed the span covered by one point: 195 /
// 100 = 1.95 gives 1, and 1000 / 48 = 20.8 gives 10. A span or width of zero has no such ratio and
// falls back to 1.
TEST(LengthSlider, ADragLandsOnTheDecimalStepOfOnePoint) {
  const struct {
    float span, width, step;
  } cases[] = {{195, 100, 1}, {35, 100, 0.1f}, {1000, 48, 10}, {9, 100, 0.01f}, {0, 100, 1}, {35, 0, 1}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(length_drag_step(c.span, c.width), c.step) << c.span << " / " << c.width;
}

TEST(WidgetSizes, ClampToTheirLimits) {
  // The width functions share one signature, so a function pointer lets one table cover them.
  struct Case {
    float (*width)(float);
    float available, expected;
  };
  // Most rows hit a limit; two show the rule between the limits. The knob bar leaves 72 of the
  // available width free, 150 - 72 = 78, and the note kind combo leaves 10, 120 - 10 = 110.
  const Case cases[] = {
      {value_knob_bar_width, 200, 112}, {value_knob_bar_width, 100, 44},  {value_knob_bar_width, 150, 78},
      {shape_combo_width, 40, 72},      {shape_combo_width, 500, 118},    {note_kind_combo_width, 60, 88},
      {note_kind_combo_width, 400, 148}, {note_kind_combo_width, 120, 110}, {length_slider_width, 10, 48},
      {length_slider_width, 500, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(c.width(c.available), c.expected) << c.available;
  // The width is twice the argument plus 12, and the height is 18 more: 2 × 16 + 12 = 44 and 62.
  EXPECT_EQ(strip_knob_size(16).x, 44);
  EXPECT_EQ(strip_knob_size(16).y, 62);
  EXPECT_EQ(strip_knob_size(12.5f).x, 37);
  EXPECT_EQ(strip_knob_size(12.5f).y, 55);
  EXPECT_EQ(lever_size(40).x, 2 * 40 + 70);
  EXPECT_EQ(lever_size(40).y, 22);
}

TEST(ValueControls, DragFactorsStepsAndScroll) {
  EXPECT_EQ(drag_factor({}), 1.0f);
  EXPECT_EQ(drag_factor({.shift = true}), 5.0f);
  EXPECT_EQ(drag_factor({.ctrl = true, .command = true}), 0.05f);
  EXPECT_EQ(drag_factor({.ctrl = true, .shift = true, .command = true}), 0.05f) << "the command modifier wins";

  // The value box: 250 points cover the range at factor 1; right and up raise; the ends clamp.
  EXPECT_NEAR(value_box_drag(0, 1, 250, 0), 1.0f, 1e-6);
  // Screen y grows downwards, so a drag of -25 is upwards and raises the value by 25 / 250 = 0.1.
  EXPECT_NEAR(value_box_drag(0.5f, 1, 0, -25), 0.6f, 1e-6);
  // The unclamped result would be 0.9 + 5 × 100 / 250 = 2.9.
  EXPECT_EQ(value_box_drag(0.9f, 5, 100, 0), 1.0f);
  EXPECT_EQ(value_box_drag(0.1f, 1, -100, 0), 0.0f);
  EXPECT_EQ(value_box_scroll(0.5f, 0.2f, false), 0.5f) << "0.2 or less does nothing";
  EXPECT_NEAR(value_box_scroll(0.5f, 1, false), 0.52f, 1e-6);
  EXPECT_NEAR(value_box_scroll(0.5f, -3, false), 0.48f, 1e-6) << "one step whatever the size";
  // The last argument selects the fine step, 0.002 instead of 0.02.
  EXPECT_NEAR(value_box_scroll(0.5f, 1, true), 0.502f, 1e-6);
  EXPECT_EQ(value_box_scroll(0.99f, 1, false), 1.0f);

  // The strip knob: 200 points at factor 1, 40 with Shift, 4000 with the command modifier.
  EXPECT_NEAR(strip_knob_drag(-1, -1, 1, 1, 200, 0), 1.0f, 1e-6);
  // Forty points up at factor 5 count as 200, the full range from 0 to 10.
  EXPECT_NEAR(strip_knob_drag(0, 0, 10, 5, 0, -40), 10.0f, 1e-5);
  EXPECT_NEAR(strip_knob_drag(0, 0, 1, 0.05f, 4000, 0), 1.0f, 1e-5);
  // Dragging 400 points adds twice the range, so the result stops at the upper end.
  EXPECT_EQ(strip_knob_drag(0.5f, 0, 1, 1, 400, 0), 1.0f);
  // The wider the range, the fewer decimals are shown.
  const std::tuple<float, float, int> decimals[] = {{0, 1, 2}, {-1, 1, 2}, {0, 20, 1}, {20, 2000, 0}};
  for (const auto& [lo, hi, d] : decimals) EXPECT_EQ(strip_knob_decimals(lo, hi), d) << hi;
}

// Values outside 0 to 1 are clamped first, so the frame index stays within the strip and the rim
// angle within its sweep.
TEST(StripKnob, FrameIndexArcPointsAndRimScale) {
  EXPECT_EQ(strip_frame_index(0, 80), 0u);
  EXPECT_EQ(strip_frame_index(1, 80), 79u);
  EXPECT_EQ(strip_frame_index(0.5f, 80), 40u) << "round(0.5 × 79)";
  EXPECT_EQ(strip_frame_index(-3, 80), 0u);
  EXPECT_EQ(strip_frame_index(7, 80), 79u);
  // With a single frame the last index is 0, so every value has to give frame 0.
  EXPECT_EQ(strip_frame_index(0.7f, 1), 0u);
  EXPECT_EQ(value_arc_points(0), 0);
  EXPECT_EQ(value_arc_points(0.04f), 0) << "below 0.05 no arc";
  // The full arc has 40 segments and so 41 points. At 0.05 that makes 0.05 × 40 = 2 segments, or 3
  // points.
  EXPECT_EQ(value_arc_points(0.05f), 3);
  EXPECT_EQ(value_arc_points(1), 41);
  constexpr float kDeg = 3.14159265f / 180;
  // The rim sweeps 270 degrees, from -225 to 45. With y pointing down, that runs clockwise from
  // the lower left over the top to the lower right.
  EXPECT_NEAR(rim_angle(0), -225 * kDeg, 1e-5);
  EXPECT_NEAR(rim_angle(1), 45 * kDeg, 1e-5);
  EXPECT_NEAR(rim_angle(1.5f), 3.14159265f / 4, 1e-6);
}

TEST(Lever, EasingOvershootsAndClicksPickTheHalf) {
  EXPECT_NEAR(lever_offset(0.5f, true), 1.0877, 1e-4) << "past the right pole halfway";
  // The first argument is the lever's place between the poles, falling from 1 to 0 on the way
  // left. The leftward curve mirrors the rightward one, so halfway it lies at -0.0877, just past
  // the left pole.
  EXPECT_NEAR(lever_offset(0.5f, false), 1 - 1.0877, 1e-4);
  EXPECT_EQ(lever_offset(0, true), 0);
  EXPECT_EQ(lever_offset(1, false), 1);
  // A state of true means the lever is on the right. Without a click position the lever switches
  // sides; with one, the half that was clicked decides, split at 50.
  struct Case {
    bool state, locked;
    std::optional<float> x;
    LeverChange expected;
  };
  // A lock blocks the move to the right but still allows the move to the left, so a lever that
  // gets locked while on can be switched off.
  const Case cases[] = {
      {true, false, 10, LeverChange::ToLeft},       {true, false, 90, LeverChange::Unchanged},
      {false, false, 90, LeverChange::ToRight},     {false, true, 90, LeverChange::Unchanged},
      {true, true, 10, LeverChange::ToLeft},        {false, false, std::nullopt, LeverChange::ToRight},
      {true, false, std::nullopt, LeverChange::ToLeft}, {false, true, std::nullopt, LeverChange::Unchanged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lever_click(c.state, c.locked, c.x, 50), c.expected) << c.state << c.locked << c.x.value_or(-1);
  }
}

TEST(SmallWidgets, ShownChoicesAndByteFade) {
  EXPECT_EQ(shape_name(7), "Circle");
  EXPECT_EQ(shape_name(3), "Hexagon");
  EXPECT_EQ(note_kind_label(5), "Straight");
  EXPECT_EQ(note_kind_label(2), "Dotted");
  // Scales the stored bytes directly and rounds to nearest, alpha included: 101 × 0.85 = 85.85
  // gives 86, and 3 × 0.85 = 2.55 gives 3.
  EXPECT_EQ(byte_multiply({200, 101, 3, 255}, 0.85f), (Rgba8{170, 86, 3, 217}));
  // A factor above 1 would give 400 here, so the result has to stop at 255 and not wrap.
  EXPECT_EQ(byte_multiply({200, 200, 200, 200}, 2.0f), (Rgba8{255, 255, 255, 255}));
}

TEST(GraftTexts, DescriptionAndSummary) {
  // One buffer serves all the calls, so each text is compared before the next call writes over it.
  char buf[128];
  EXPECT_EQ(graft_description(buf, GraftScope::Quick, 3, 1), "Sound only: wavetable, pitch, unison, follow, pan, delay\u2026");
  // The oscillator index counts from 0 and is shown from 1, so index 1 reads OSC 2. The wavetable
  // number in the summary follows the same rule.
  EXPECT_EQ(graft_description(buf, GraftScope::Meta, 3, 1), "Only the 3 per-key META override(s) of OSC 2");
  EXPECT_EQ(graft_description(buf, GraftScope::Both, 3, 1), "Sound + 3 per-key META override(s)");
  OscConfig o;
  o.wavetable_idx = 2;
  o.unison_voices = 3;
  EXPECT_EQ(graft_summary(buf, o), "  \u00b7 wavetable #3, 3 voice(s), follow: free");
  // The earlier text shows that a new record's follow mode reads as free; changing the mode alone
  // must change that last part and nothing else.
  o.follow.mode = FollowMode::kRatio;
  EXPECT_EQ(graft_summary(buf, o), "  \u00b7 wavetable #3, 3 voice(s), follow: Ratio");
}

TEST(Tooltips, StayInsideTheWindow) {
  const ImRect w(0, 0, 1180, 760);
  const ImVec2 size(320, 60);
  struct Case {
    ImVec2 pointer, at;
  };
  // The tooltip normally sits 16 right of the pointer and 24 below it. At x = 1100 it would end at
  // 1436, past 1180, so it flips to 1100 - 16 - 320 = 764. At y = 740 it would end at 824, past
  // 760, so it flips to 740 - 8 - 60 = 672. The fourth row needs both flips at once.
  const Case cases[] = {
      {{100, 100}, {116, 124}},   // below and right of the pointer
      {{1100, 100}, {764, 124}},  // flipped to the left at the right edge (RECORD over the Codex tabs)
      {{100, 740}, {116, 672}},   // flipped above at the bottom edge
      {{1170, 750}, {834, 682}}, {{600, 100}, {616, 124}},
  };
  for (const Case& c : cases) {
    const ImVec2 p = tooltip_position(c.pointer, size, w);
    EXPECT_FLOAT_EQ(p.x, c.at.x);
    EXPECT_FLOAT_EQ(p.y, c.at.y);
    EXPECT_GE(p.x, w.Min.x);
    EXPECT_LE(p.x + size.x, w.Max.x);
    EXPECT_LE(p.y + size.y, w.Max.y);
  }
  // Wider than the window: flush with its left edge.
  EXPECT_FLOAT_EQ(tooltip_position({50, 50}, {1300, 40}, w).x, 3.0f);
}

}  // namespace
}  // namespace qlr
