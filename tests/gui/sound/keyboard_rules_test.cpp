// The keyboard's and the keyboard panel's rules without a window: mouse playing, velocity, the key
// under the pointer, the hover box's lines, the panel's sizes and the KEY DETECT pulse.

#include <gtest/gtest.h>

#include "gui/sound/keyboard.hpp"
#include "gui/sound/keyboard_panel.hpp"
#include "gui/sound/sound_draw.hpp"

namespace qlr::sound {
namespace {

std::vector<KeyNote> as_list(const MouseNotes& n) { return {n.begin(), n.end()}; }

TEST(KeyboardRules, MousePlayingGlidesInKeyOrderAndReleasesOnLift) {
  std::array<bool, kKeys> held{};
  EXPECT_EQ(as_list(mouse_key_notes(true, 60, held, 0.5f)), (std::vector<KeyNote>{{60, true, 0.5f}}));
  EXPECT_TRUE(as_list(mouse_key_notes(true, 60, held, 0.9f)).empty()) << "a held key is struck once";
  // Up from 60 to 62: the release first; down from 62 to 60: the strike first.
  EXPECT_EQ(as_list(mouse_key_notes(true, 62, held, 0.7f)), (std::vector<KeyNote>{{60, false, 0}, {62, true, 0.7f}}));
  EXPECT_EQ(as_list(mouse_key_notes(true, 60, held, 0.7f)), (std::vector<KeyNote>{{60, true, 0.7f}, {62, false, 0}}));
  // Off the keys while the press lasts, and back on.
  EXPECT_EQ(as_list(mouse_key_notes(true, std::nullopt, held, 1)), (std::vector<KeyNote>{{60, false, 0}}));
  EXPECT_EQ(as_list(mouse_key_notes(true, 61, held, 1)), (std::vector<KeyNote>{{61, true, 1}}));
  // The press ends anywhere.
  EXPECT_EQ(as_list(mouse_key_notes(false, 61, held, 1)), (std::vector<KeyNote>{{61, false, 0}}));
  EXPECT_EQ(held, (std::array<bool, kKeys>{}));
  EXPECT_TRUE(as_list(mouse_key_notes(false, 61, held, 1)).empty());
}

TEST(KeyboardRules, VelocityFollowsTheStrikeHeightAndKeysClampAtTheEnds) {
  EXPECT_FLOAT_EQ(strike_velocity(100.0f, 100.0f, 58.0f), 0.05f);
  EXPECT_FLOAT_EQ(strike_velocity(158.0f, 100.0f, 58.0f), 1.0f);
  EXPECT_FLOAT_EQ(strike_velocity(129.0f, 100.0f, 58.0f), 0.05f + 0.95f * 0.5f);
  EXPECT_FLOAT_EQ(strike_velocity(std::nullopt, 100.0f, 58.0f), 1.0f);
  EXPECT_FLOAT_EQ(strike_velocity(90.0f, 100.0f, 0.0f), 0.05f) << "a zero height counts as 1";
  EXPECT_EQ(key_at(10 + 127 * 13 + 12.9f, 10, 13), 127);
  EXPECT_EQ(key_at(10 + 128 * 13 + 3, 10, 13), 127);
  EXPECT_EQ(key_at(5, 10, 13), 0);
  EXPECT_EQ(key_at(10 + 69 * 13, 10, 13), 69);
}

TEST(KeyboardRules, HoverLinesNameTheKeyAndItsFrequencies) {
  QuilloraState patch = quillora_state_default();
  EXPECT_EQ(hover_lines(patch, 69).first, "A4 \u00b7 432.00 Hz");
  EXPECT_EQ(hover_lines(patch, 69).second, "  osc1 432.0");
  EXPECT_FALSE(hover_lines(patch, 69).meta);
  // QUICK's kept frequency counts only while its oscillator is fixed.
  patch.quick[0].frequency_override = 100.0;
  EXPECT_EQ(hover_lines(patch, 69).first, "A4 \u00b7 432.00 Hz");
  patch.quick[0].fixed = true;
  EXPECT_EQ(hover_lines(patch, 69).first, "A4 \u00b7 100.00 Hz");
  OscSet set = patch.quick;
  set[0].frequency_override = 440.0;
  set[0].fixed = false;
  set[2].enabled = true;
  patch.custom_keys[69] = set;
  const HoverLines meta = hover_lines(patch, 69);
  EXPECT_EQ(meta.first, "A4 \u00b7 440.00 Hz");
  EXPECT_EQ(meta.second, "  osc1 440.0  osc3 432.0  \u00b7  META mutation");
  EXPECT_TRUE(meta.meta);
  patch.quick[0].enabled = false;
  EXPECT_EQ(hover_lines(patch, 0).first, "C-1 \u00b7 no oscillator enabled");
  EXPECT_EQ(hover_lines(patch, 0).second, "");
  EXPECT_EQ(enabled_oscillators_for_key(patch, 69, 0, 4), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(enabled_oscillators_for_key(patch, 69, 1, 9), (std::vector<size_t>{2}));
  patch.custom_keys[12] = set;
  EXPECT_EQ(collect_meta_keys(patch.custom_keys), (std::vector<uint8_t>{12, 69}));
}

TEST(KeyboardPanelRules, SizesFollowTheSpaceAndTheMode) {
  const struct {
    float w, h;
    bool meta;
    float keyboard, key_h, key_w;
  } cases[] = {
      {1832, 88, false, 1664, 58, 13},  // all 128 keys at 13 px
      {1000, 88, false, 832, 58, 13},   // narrower: 13 px keys that scroll
      {300, 88, false, 200, 58, 13},    // down to a 200 px view
      {2088, 148, true, 1920, 120, 15},
      {1832, 148, false, 1664, 58, 13},  // outside META editing at most 58
      {1832, 50, true, 1664, 40, 13},    // never lower than 40
  };
  for (const auto& c : cases) {
    const KeyboardSizes s = keyboard_sizes(c.w, c.h, c.meta);
    EXPECT_FLOAT_EQ(s.keyboard_width, c.keyboard) << c.w;
    EXPECT_FLOAT_EQ(s.key_height, c.key_h) << c.w;
    EXPECT_FLOAT_EQ(s.key_width, c.key_w) << c.w;
    EXPECT_FLOAT_EQ(s.content_width, 128 * c.key_w) << c.w;
  }
}

TEST(KeyboardPanelRules, DetectPulseKeepsItsAlphaAndMovesItsStrength) {
  // The frame adds 0.04 and keeps the fraction, the panel adds 0.1: 0.14, 0.28, 0.42 …
  float phase = 0.0f;
  for (float want : {0.14f, 0.28f, 0.42f}) {
    const float next = phase + 0.04f;
    phase = next - std::floor(next) + 0.1f;
    EXPECT_NEAR(phase, want, 1e-5f);
    const Rgba8 c = detect_pulse_colour(phase);
    EXPECT_EQ(c.a, 200);
    EXPECT_EQ(c.r, 0);
    const float e = 0.3f + 0.7f * (0.5f + 0.5f * std::sin(phase));
    EXPECT_EQ(c.g, static_cast<uint8_t>(200 * e));
    EXPECT_EQ(c.b, static_cast<uint8_t>(180 * e));
  }
  EXPECT_EQ(header_mode_line(true, false), "keyboard at rest");
  EXPECT_EQ(header_mode_line(false, false), "editing the whole instrument");
  EXPECT_EQ(header_mode_line(false, true), "");
}

TEST(SoundDraw, FixedTextRoundsCorrectlyWithoutLocale) {
  EXPECT_EQ(fixed_text(999.996, 2), "1000.00");
  EXPECT_EQ(fixed_text(1234.567, 1), "1234.6");
  EXPECT_EQ(fixed_text(-0.001, 2), "0.00");
  EXPECT_EQ(fixed_text(-0.4, 2), "-0.40");
  const Rgba8 half = blend_toward(Rgba8{0, 0, 0, 255}, Rgba8{200, 100, 50, 255}, 0.5f);
  EXPECT_EQ(half, (Rgba8{100, 50, 25, 255}));
}

}  // namespace
}  // namespace qlr::sound
