// The options window in the real editor window: a pointer press outside it closes it and presses
// nothing beneath; once it has faded out, the same click reaches the panel again.

#include "gui/sound/sound_fixture.hpp"

namespace qlr::test {
namespace {

TEST(OptionsWindow, AClickOutsideClosesItWithoutPressingWhatLiesBeneath) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.has("OSC 2"));
  const Rect tab = f.at("OSC 2");  // left of the options window's area
  f.state->options_open = true;
  f.pass(0.5);
  ASSERT_EQ(f.state->drawer_osc, 0u);

  f.click(tab.cx(), tab.cy());
  EXPECT_FALSE(f.state->options_open);
  EXPECT_EQ(f.state->drawer_osc, 0u) << "the dismissing click chose OSC 2 as well";

  f.run(0.5);  // faded out
  f.click(tab.cx(), tab.cy());
  EXPECT_EQ(f.state->drawer_osc, 1u);
}

}  // namespace
}  // namespace qlr::test
