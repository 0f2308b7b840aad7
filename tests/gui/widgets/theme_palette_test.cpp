/*
 * Checks the two colour themes and the arithmetic on their colours: choosing a theme by index,
 * dimming in linear light, the glow line's range and the choice of a screw image by position. The
 * current theme is shared state that palette_colour and glow_line_colour read when called, so
 * tests that switch it must put it back.
 */
#include "gui/widgets/theme_palette.hpp"

#include <gtest/gtest.h>

#include "gui/widgets/screwed_panel.hpp"

namespace qlr {
namespace {

class PaletteTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so a test that ends on Navy cannot change the colours the next
  // one sees.
  void TearDown() override { set_theme_index(0); }
};

TEST_F(PaletteTest, ThemeIndexOneIsNavyAndEveryOtherValueAureo) {
  const struct {
    uint8_t index;
    uint32_t slot0;
  } cases[] = {{0, 0x0a0806ff}, {1, 0x080c12ff}, {2, 0x0a0806ff}, {255, 0x0a0806ff}};
  for (const auto& c : cases) {
    set_theme_index(c.index);
    EXPECT_EQ(palette_colour(0), rgba_hex(c.slot0)) << int(c.index);
  }
}

TEST_F(PaletteTest, AccentSlotsAreSharedAndEveryEntryIsOpaque) {
  for (int slot = 0; slot < 16; ++slot) {
    EXPECT_EQ(AUREO.slots[slot].a, 255);
    EXPECT_EQ(NAVY.slots[slot].a, 255);
    const bool shared = slot >= 8 && slot <= 12;
    // Checked in both directions: slots 8 to 12 must match, and the remaining slots must differ
    // between the themes.
    EXPECT_EQ(AUREO.slots[slot] == NAVY.slots[slot], shared) << slot;
  }
}

// Dimmed palette colours as the editor shows them (hexadecimal RRGGBBAA).
TEST_F(PaletteTest, LinearMultiplyGivesTheDimmedColours) {
  // The factor scales linear light, not the stored bytes. For slot 4 of AUREO at 0.7, red goes
  // from 0xc9 (201) to 0xab (171), where scaling the byte would give 141. Alpha is scaled
  // directly: 255 × 0.7 = 178.5, rounded to 0xb3 (179).
  const struct {
    const ThemePalette* palette;
    int slot;
    float factor;
    uint32_t expected;
  } cases[] = {
      {&AUREO, 4, 0.7f, 0xab8c4cb3},   // hovered outline
      {&NAVY, 4, 0.7f, 0xad8f4db3},
      {&AUREO, 6, 0.55f, 0x5e4c298c},  // selection fill
      {&NAVY, 6, 0.55f, 0x80613a8c},
      {&AUREO, 4, 0.75f, 0xb1914ebf},  // hovered closed tab
      {&AUREO, 4, 0.18f, 0x5b4a252e},  // margin line
      {&AUREO, 4, 0.3f, 0x745e314d},   // plate outline
      {&AUREO, 4, 1.0f, 0xc9a55aff},
      {&AUREO, 4, 0.0f, 0x00000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linear_multiply(c.palette->slots[c.slot], c.factor), rgba_hex(c.expected))
        << "slot " << c.slot << " x " << c.factor;
  }
}

TEST_F(PaletteTest, SrgbTransferRoundTripsEveryByte) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(srgb_from_linear(linear_from_srgb(static_cast<uint8_t>(v))), v);
  }
  // Values outside 0 to 1 are clamped, so they cannot wrap around when turned into a byte.
  EXPECT_EQ(srgb_from_linear(-1.0f), 0);
  EXPECT_EQ(srgb_from_linear(2.0f), 255);
}

// The input is clamped to 0 to 1 before it picks a factor, so -3 gives the same colour as 0, and 7
// the same as 1.
TEST_F(PaletteTest, GlowLineDimsGoldBetweenThirtyFiveAndEightyPercent) {
  const ImU32 at_zero = linear_multiply(AUREO.slots[4], 0.35f).packed();
  const ImU32 at_one = linear_multiply(AUREO.slots[4], 0.8f).packed();
  EXPECT_EQ(glow_line_colour(0.0f), at_zero);
  EXPECT_EQ(glow_line_colour(-3.0f), at_zero);
  EXPECT_EQ(glow_line_colour(1.0f), at_one);
  EXPECT_EQ(glow_line_colour(7.0f), at_one);
  set_theme_index(1);
  EXPECT_EQ(glow_line_colour(1.0f), linear_multiply(NAVY.slots[4], 0.8f).packed());
}

TEST(ScrewIndex, FollowsTheCornerPositionAndTreatsNegativeSumsAsZero) {
  // The weighted sum is -50 × 13.7 - 20 × 7.3 = -831; it must become 0 before the conversion to
  // unsigned.
  EXPECT_EQ(screw_index(-50.0f, -20.0f), 0u);
  EXPECT_EQ(screw_index(10.0f, 10.0f), static_cast<unsigned>(10 * 13.7f + 10 * 7.3f) % 4);  // 210 → 2
  EXPECT_EQ(screw_index(100.5f, 40.25f), screw_index(100.5f, 40.25f));
}

}  // namespace
}  // namespace qlr
