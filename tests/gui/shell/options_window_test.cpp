// The options window in the real editor window: a pointer press outside it closes it and presses
// nothing beneath; once it has faded out, the same click reaches the panel again. The rows of its
// pages: labels centred on their controls, hover texts, and the frame rate taken at once.

#include <array>
#include <functional>

#include "files/prefs.hpp"
#include "framework/editor/ui_settings.hpp"
#include "gui/sound/sound_fixture.hpp"
#include "gui/state/floating_frames.hpp"

namespace qlr::test {
namespace {

/// A click at (x, y) whose press and release leave the X server together: the editor takes them in
/// two passes, and however slowly those come the click stays within a click's time.
void quick_click(SoundFixture& f, float x, float y) {
  f.input->move(x, y);
  f.run(0.08);
  f.input->button(1, true);
  f.input->button(1, false);
  f.editor->window()->run_pass();
  f.editor->window()->run_pass();
  f.run();
}

TEST(OptionsWindow, AClickOutsideClosesItWithoutPressingWhatLiesBeneath) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.has("OSC 2"));
  const Rect tab = f.at("OSC 2");  // left of the options window's area
  f.state->options_open = true;
  f.pass(0.5);
  ASSERT_EQ(f.state->drawer_osc, 0u);

  quick_click(f, tab.cx(), tab.cy());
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
  f.editor->window()->run_pass();
  EXPECT_TRUE(f.state->options_open) << "a press outside closed the window";
  f.input->button(1, false);
  f.editor->window()->run_pass();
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

/// Opens the editor with the options window shown on its GENERAL page, the shown texts recorded, and
/// waits until the window has slid into place (its first tab stands where the pass before drew it): a
/// pointer sent to an item seen while it slides would miss the item once it has moved.
bool open_with_texts(SoundFixture& f, std::optional<framework::WindowSize> size = std::nullopt) {
  f.texts = true;
  if (!f.open(size)) return false;
  f.state->options_open = true;
  f.pass(0.5);
  return f.still("options_tab:GENERAL");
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
  // Tall enough to show the whole right column without scrolling.
  ASSERT_TRUE(open_with_texts(f, framework::WindowSize{1180, 1000}));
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
    EXPECT_TRUE(f.until([&] { return f.has(std::string("tooltip:") + c.hover); }));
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

TEST(OptionsWindow, EveryChipIsItsOwnAndAClickWritesItsValueToThePreferences) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(framework::WindowSize{1180, 1000}));
  core::set_standalone_mode(true);
  f.env.set("QLR2_STANDALONE", "1");
  using Field = std::function<int(const files::Prefs&)>;
  const Field rate = [](const files::Prefs& p) { return static_cast<int>(p.audio_sample_rate); };
  const Field period = [](const files::Prefs& p) { return static_cast<int>(p.audio_period); };
  const Field navy = [](const files::Prefs& p) { return int(p.theme_navy); };
  const Field decimals = [](const files::Prefs& p) { return int(p.freq_decimals); };
  const Field stack = [](const files::Prefs& p) { return int(p.note_stack); };
  const Field choke = [](const files::Prefs& p) { return int(p.note_choke); };
  const Field bend = [](const files::Prefs& p) { return int(p.bend_range); };
  const Field forge = [](const files::Prefs& p) { return int(p.dice_forge); };
  const Field half = [](const files::Prefs& p) { return int(p.render_half_rate); };
  const Field inches = [](const files::Prefs& p) { return int(p.units_imperial); };
  const Field daily = [](const files::Prefs& p) { return int(p.update_check); };
  const struct {
    uint8_t page;
    const char* chip;
    Field field;
    int value;
  } cases[] = {
      // Each row's "Auto" last, so that its click shows in the file. A chip is recorded under its text
      // and under its row and text; "Auto" alone is the Buffer row's, the later one.
      {1, "44.1k", rate, 44100},
      {1, "48k", rate, 48000},
      {1, "88.2k", rate, 88200},
      {1, "96k", rate, 96000},
      {1, "128", period, 128},
      {1, "256", period, 256},
      {1, "512", period, 512},
      {1, "1024", period, 1024},
      {1, "Auto", period, 0},
      {1, "Sample rate/Auto", rate, 0},
      {0, "Theme/NAVY", navy, 1},
      {0, "Theme/AUREO", navy, 0},
      {0, "Freq decimals/1", decimals, 1},
      {0, "Freq decimals/3", decimals, 3},
      {0, "Freq decimals/2", decimals, 2},
      {0, "Repeated notes/RESTART", stack, 0},
      {0, "Repeated notes/STACK", stack, 1},
      {0, "Other keys' tails/CHOKE", choke, 1},
      {0, "Other keys' tails/RING", choke, 0},
      {0, "Pitch wheel range/\u00b17", bend, 7},
      {0, "Pitch wheel range/\u00b112", bend, 12},
      {0, "Pitch wheel range/\u00b124", bend, 24},
      {0, "Pitch wheel range/\u00b12", bend, 2},
      {0, "Surprise me/PICK", forge, 0},
      {0, "Surprise me/FORGE", forge, 1},
      {0, "Frame rate/30 FPS", half, 1},
      {0, "Frame rate/60 FPS", half, 0},
      {0, "Lengths/INCHES", inches, 1},
      {0, "Lengths/CM", inches, 0},
      {0, "Daily check/OFF", daily, 0},
      {0, "Daily check/ON", daily, 1},
  };
  f.state->options_open = true;
  // The file holds what the editor's copy holds, as when the editor read it at its start: a save
  // writes the keys the editor changed since.
  ASSERT_TRUE(files::save_prefs(f.state->prefs));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    if (f.state->options_tab != c.page) {
      f.state->options_tab = c.page;
      f.pass(0.4);
    }
    ASSERT_TRUE(f.still(c.chip));
    f.click(c.chip);
    EXPECT_EQ(c.field(f.state->prefs), c.value);
    EXPECT_EQ(c.field(files::load_prefs()), c.value) << "not written";
  }
  set_frame_divisor(1);
}

/// The colour of the picture at a point, in 0..255 per channel.
std::array<int, 3> colour_at(const RgbaImage& shot, float ppp, float x, float y) {
  const auto px = static_cast<size_t>(std::lround(x * ppp)), py = static_cast<size_t>(std::lround(y * ppp));
  const uint8_t* p = &shot.pixels[(py * shot.width + px) * 4];
  return {p[0], p[1], p[2]};
}
int brightness(const std::array<int, 3>& c) { return c[0] + c[1] + c[2]; }

TEST(OptionsWindow, ItsFrameIsRoundedBy18WithAMarginOf10AndCastsAShadowAndItsHeadingsCarryTheGoldRule) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(open_with_texts(f));
  f.run(0.4);  // faded in
  const float ppp = f.editor->window()->gui().pixels_per_point();
  const RgbaImage shot = f.capture_as("options_frame", 2);
  const ImRect area = options_window_rect(ImRect(0, 0, shot.width / ppp, shot.height / ppp));

  // The page starts 10 points inside the frame.
  ASSERT_TRUE(f.has("options_tab:GENERAL"));
  EXPECT_NEAR(f.at("options_tab:GENERAL").x, area.Min.x + 10, 0.6f);
  // The border crosses the corner's diagonal 18 (1 - 1/sqrt 2), about 5.3 points in from the corner.
  int brightest = 0;
  for (int k = 1; k < 12; ++k) {
    const auto c = colour_at(shot, ppp, area.Max.x - k, area.Max.y - k);
    if (brightness(c) > brightness(colour_at(shot, ppp, area.Max.x - brightest, area.Max.y - brightest)))
      brightest = k;
  }
  EXPECT_GE(brightest, 4);
  EXPECT_LE(brightest, 7);
  // Its shadow falls on the keyboard below it: a row of keys 14 points under the frame is darker there
  // than the same row left of the shadow's reach.
  const auto mean_brightness = [&](float x0, float x1, float y) {
    int sum = 0, n = 0;
    for (float x = x0; x < x1; x += 1.0f, ++n) sum += brightness(colour_at(shot, ppp, x, y));
    return static_cast<float>(sum) / static_cast<float>(std::max(n, 1));
  };
  const float row = area.Max.y + 14;
  EXPECT_LT(mean_brightness(area.Min.x + 130, area.Max.x - 110, row),
            0.8f * mean_brightness(25, area.Min.x - 30, row))
      << "no shadow under the frame";

  // A heading of each page is the shared one: the text, and a gold rule through the rest of its row.
  const auto ruled = [&](const RgbaImage& image, const std::string& heading) {
    ASSERT_TRUE(f.has("text:" + heading)) << heading;
    const Rect t = f.at("text:" + heading);
    const auto c = colour_at(image, ppp, t.x + t.w + 30, t.cy());
    EXPECT_GT(c[0], c[2] + 20) << heading << ": no gold rule beside it";
  };
  ruled(shot, "APPEARANCE");
  ruled(shot, "CYMATICS \u00b7 MATERIA");
  core::set_standalone_mode(true);
  f.env.set("QLR2_STANDALONE", "1");
  f.state->options_tab = 1;
  f.pass(0.3);
  ruled(f.capture_as("options_audio", 2), "AUDIO & MIDI");

  // The LIBRARY heading's explanation, shown over the window.
  f.state->options_tab = 0;
  f.pass(0.3);
  ASSERT_TRUE(f.has("LIBRARY"));
  const RgbaImage closed = f.capture_as("options_library_closed", 2);
  f.click("LIBRARY");
  f.pass(0.2);
  const std::string help =
      "Everything above this point travels with the project and with the presets. These LIBRARY settings do "
      "not: "
      "they live in preferences.json, on this machine only.";
  ASSERT_TRUE(f.has(help));
  const RgbaImage opened = f.capture_as("options_library_open", 2);
  const Rect popup = f.at(help);
  int changed = 0, inside = 0;
  for (float y = popup.y + 2; y < popup.y + popup.h - 2; y += 2) {
    for (float x = popup.x + 2; x < std::min(popup.x + popup.w, area.Max.x) - 2; x += 2, ++inside) {
      changed += brightness(colour_at(opened, ppp, x, y)) != brightness(colour_at(closed, ppp, x, y)) ? 1 : 0;
    }
  }
  EXPECT_GT(changed * 4, inside) << "the explanation is hidden behind the options window";
}

}  // namespace
}  // namespace qlr::test
