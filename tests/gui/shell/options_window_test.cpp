// The options window in the real editor window: a pointer press outside it closes it and presses
// nothing beneath; once it has faded out, the same click reaches the panel again. The rows of its
// pages: labels centred on their controls, hover texts, and the frame rate taken at once.

#include "files/prefs.hpp"
#include "framework/editor/ui_settings.hpp"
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

TEST(OptionsWindow, OnlyAWholeClickOutsideOrEscapeClosesItAndNeverInTheFrameThatOpenedIt) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  f.pass();  // the header bar is drawn before the panel that starts the recording
  ASSERT_TRUE(f.has("OSC 2") && f.has("options_gear"));
  const Rect outside = f.at("OSC 2");

  // Opened as the start-up switch opens it, with Escape in its first drawn frame: it stays open.
  f.state->options_open = true;
  f.input->tap(XK_Escape);
  f.pass(0.3);
  ASSERT_TRUE(f.state->options_open) << "Escape in the first frame of the window closed it";

  // A press outside is no click: the window stays until the button is released.
  f.input->move(outside.cx(), outside.cy());
  f.run(0.08);
  f.input->button(1, true);
  f.brief(0.1);
  f.pass(0.1);
  EXPECT_TRUE(f.state->options_open) << "a press outside closed the window";
  f.input->button(1, false);
  f.pass(0.1);
  EXPECT_FALSE(f.state->options_open);
  EXPECT_EQ(f.state->drawer_osc, 0u);

  // Reopened during its fade, it stays open; Escape then closes it.
  f.input->chord({XK_Control_L}, XK_comma);
  f.pass(0.1);
  EXPECT_TRUE(f.state->options_open);
  f.input->tap(XK_Escape);
  f.pass(0.1);
  EXPECT_FALSE(f.state->options_open);

  // Closed by the shortcut and faded out, then opened with the gear: the gear's click does not close it.
  f.input->chord({XK_Control_L}, XK_comma);
  f.pass(0.4);
  ASSERT_TRUE(f.state->options_open);
  f.input->chord({XK_Control_L}, XK_comma);
  f.pass(0.5);
  ASSERT_FALSE(f.state->options_open);
  f.click("options_gear");
  EXPECT_TRUE(f.state->options_open) << "the gear's click closed the window it opened";
}

/// Opens the editor with the options window shown on its GENERAL page, the shown texts recorded.
bool open_with_texts(SoundFixture& f) {
  f.texts = true;
  if (!f.open()) return false;
  f.state->options_open = true;
  f.pass(0.5);
  return true;
}

TEST(OptionsWindow, EachRowsLabelIsCentredOnTheControlsBesideIt) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_with_texts(f));
  const auto centred = [&](const std::string& label, const std::string& control) {
    ASSERT_TRUE(f.has(label) && f.has(control)) << label << " / " << control;
    EXPECT_NEAR(f.at(label).cy(), f.at(control).cy(), 0.75f) << label;
  };
  centred("label:Theme", "AUREO");            // a chip row of the preferences
  centred("caption:Multi-tone", "PHYSICAL");  // a row of the visual settings
  // The standalone's own page.
  core::set_standalone_mode(true);
  f.env.set("QLR2_STANDALONE", "1");
  f.state->options_tab = 1;
  f.pass(0.3);
  centred("label:Output", "##audio_out_combo");
}

TEST(OptionsWindow, TheGeneralPageShowsItsHoverTextsAndTakesTheFrameRateAtOnce) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_with_texts(f));
  const struct {
    const char* item;
    const char* hover;
  } cases[] = {
      {"label:Freq decimals",
       "How many decimals the oscillator FREQ readout shows \u2014 under the knob and in the DAW's parameter "
       "list "
       "(e.g. 275.82 Hz with 2)."},
      {"RESTART", "Re-pressing a key restarts its voice from the attack (the classic behaviour)."},
      {"CHOKE",
       "A new note fades out (20 ms) the release tails of the OTHER keys \u2014 held notes are untouched. "
       "Each META "
       "key is its own world."},
      {"label:Pitch wheel range",
       "How far the pitch wheel bends at full throw, in semitones up and down. It bends everything together: "
       "sound, "
       "scope and plate figure."},
      {"\u00b124", "\u00b12 octaves: dive bombs."},
      {"PICK", "The die loads a random preset from \u2605 TALVEN, the signed collection."},
      {"30 FPS",
       "Half rate for less capable GPUs (laptops with integrated graphics): the simulation renders every "
       "other frame "
       "\u2014 cooler and quieter, same physics speed. The GUI stays at full rate."},
      {"REPLAY THE GUIDED TOUR",
       "Five spotlight steps: the lever and the drone, the mirror, back to keys, the keyboard of worlds, the "
       "library. Interactive \u2014 the tour waits for your gesture (or NEXT does it for you)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(f.has(c.item));
    f.input->move(f.at(c.item).cx(), f.at(c.item).cy());
    f.run(0.2);
    f.pass(0.1);
    EXPECT_TRUE(f.has(std::string("tooltip:") + c.hover));
  }

  // The frame rate changes the editors' frame divisor with the click, not at the next start.
  ASSERT_EQ(frame_divisor(), 1);
  f.click("30 FPS");
  EXPECT_EQ(frame_divisor(), 2);
  EXPECT_TRUE(files::load_prefs().render_half_rate);
  f.click("60 FPS");
  EXPECT_EQ(frame_divisor(), 1);
  EXPECT_FALSE(files::load_prefs().render_half_rate);
  set_frame_divisor(1);
}

}  // namespace
}  // namespace qlr::test
