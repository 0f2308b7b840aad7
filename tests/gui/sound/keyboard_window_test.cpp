// The keyboard panel in the real editor window under real pointer input: notes heard in the plug-in's
// output, velocity by the strike's height, glides, releases when the window closes or FIXED comes on,
// the QUICK/META lever through the host parameter, KEY DETECT, and what the keys look like.

#include "gui/sound/sound_fixture.hpp"

#include "engine/harness.hpp"
#include "gui/sound/keyboard.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::test {
namespace {

/// The keys' rectangle and width as the keyboard drew them.
struct KeysView {
  Rect keys;
  float w = 13;
  float x(int key) const { return keys.x + (static_cast<float>(key) + 0.5f) * w; }
  float bottom() const { return keys.y + keys.h - 2; }
  float top() const { return keys.y + 1; }
};

KeysView keys_view(const SoundFixture& f) {
  KeysView v;
  v.keys = f.at("kb_play");
  v.w = v.keys.w / 128.0f;
  return v;
}

Rgba8 pixel(const RgbaImage& image, float x, float y) {
  const size_t i = (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255};
}

/// Black and white keys differ only in colour: along a row through an octave without META keys the dark
/// and the light runs of pixels are each the key width, give or take the line between two white keys.
void expect_keys_of_one_width(const RgbaImage& image, const KeysView& k) {
  std::vector<int> dark, light;
  bool was_light = false;
  int run = 0;
  const float y = k.bottom() - 4;
  for (float x = k.x(48) - k.w / 2; x < k.x(59) + k.w / 2; x += 1.0f) {
    const Rgba8 p = pixel(image, x, y);
    const bool is_light = p.r + p.g + p.b > 3 * 128;
    if (run > 0 && is_light != was_light) {
      // A dark run of a pixel or two is the line between two white keys.
      if (was_light || run > 2) (was_light ? light : dark).push_back(run);
      run = 0;
    }
    was_light = is_light;
    ++run;
  }
  ASSERT_GE(dark.size(), 5u);
  ASSERT_GE(light.size(), 5u);
  const int w = static_cast<int>(k.w);
  // The first and last runs may be cut by the octave's ends.
  for (std::size_t i = 1; i + 1 < dark.size(); ++i) EXPECT_LE(std::abs(dark[i] - w), 1) << "black key " << i;
  for (std::size_t i = 1; i + 1 < light.size(); ++i)
    EXPECT_LE(std::abs(light[i] - w), 1) << "white key " << i;
}

#define QLR_OPEN(f)         \
  QLR_REQUIRE_X_DISPLAY();  \
  ASSERT_TRUE(f.open());    \
  ASSERT_TRUE(f.has("kb_play")); \
  f.notes()

TEST(KeyboardWindow, MouseNotesSoundInTheEngineLouderLowerAndStopOnRelease) {
  SoundFixture f;
  QLR_OPEN(f);
  const KeysView k = keys_view(f);
  ASSERT_FLOAT_EQ(k.w, 13.0f) << "the default window scrolls its 13 px keys";

  // A4 struck at its bottom edge: 432 Hz at full strength until released.
  f.input->move(k.x(69), k.bottom());
  f.run(0.05);
  f.input->button(1, true);
  f.run();
  const std::vector<Note> on = f.notes(true);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].key, 69);
  EXPECT_TRUE(on[0].on);
  EXPECT_GT(on[0].velocity, 0.95f);
  const std::vector<float> loud = f.render(40);
  EXPECT_NEAR(engine::testing::measure_frequency({loud.begin() + 8192, loud.end()}, 48000.0), 432.0, 0.5);
  EXPECT_TRUE(f.state->held_keys[69] && f.state->mouse_keys[69]);
  f.input->button(1, false);
  f.run();
  EXPECT_EQ(f.notes(true), (std::vector<Note>{{69, false, 0.0f}}));
  EXPECT_FALSE(f.state->held_keys[69] || f.state->mouse_keys[69]);
  f.render(400);
  EXPECT_LT(peak_of(f.render(4)), 1e-4f) << "nothing sounds after the release";

  // The same key struck at its top edge is quieter.
  f.input->move(k.x(69), k.top());
  f.run(0.05);
  f.input->button(1, true);
  f.run();
  const std::vector<Note> soft = f.notes(true);
  ASSERT_EQ(soft.size(), 1u);
  EXPECT_LT(soft[0].velocity, 0.1f);
  const std::vector<float> quiet = f.render(40);
  EXPECT_LT(peak_of(quiet, 8192), 0.5f * peak_of(loud, 8192));
  f.input->button(1, false);
  f.run();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{69, false, 0.0f}}));
}

TEST(KeyboardWindow, DragsGlideInTheKeysOrderAndEveryWayOutReleases) {
  SoundFixture f;
  QLR_OPEN(f);
  const KeysView k = keys_view(f);
  const float y = k.keys.cy();
  f.input->move(k.x(60), y);
  f.run(0.05);
  f.input->button(1, true);
  f.run();
  ASSERT_EQ(f.notes().size(), 1u);
  f.input->move(k.x(62), y);
  f.run();
  std::vector<Note> glide = f.notes();
  ASSERT_EQ(glide.size(), 2u);
  EXPECT_EQ((std::pair{glide[0].key, glide[0].on}), (std::pair{60, false})) << "upwards: the release first";
  EXPECT_EQ((std::pair{glide[1].key, glide[1].on}), (std::pair{62, true}));
  f.input->move(k.x(60), y);
  f.run();
  glide = f.notes();
  ASSERT_EQ(glide.size(), 2u);
  EXPECT_EQ((std::pair{glide[0].key, glide[0].on}), (std::pair{60, true})) << "downwards: the strike first";
  EXPECT_EQ((std::pair{glide[1].key, glide[1].on}), (std::pair{62, false}));
  // Off the keys while held, and back.
  f.input->move(k.x(60), k.keys.y - 40);
  f.run();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{60, false, 0.0f}}));
  f.input->move(k.x(64), y);
  f.run();
  EXPECT_EQ(f.notes().size(), 1u);

  // FIXED from the host while held: the note ends in that pass and the press plays nothing more.
  f.params().fixed_mode.set_normalized(1.0f);
  f.pass();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{64, false, 0.0f}}));
  f.input->move(k.x(65), y);
  f.run();
  EXPECT_TRUE(f.notes().empty()) << "FIXED plays nothing";
  f.input->button(1, false);
  f.run();
  f.params().fixed_mode.set_normalized(0.0f);
  f.pass();
  EXPECT_TRUE(f.notes().empty());

  // The window closes while a key is held.
  f.input->move(k.x(67), y);
  f.run(0.05);
  f.input->button(1, true);
  f.run();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{67, true, 0.525f}}));
  f.editor->close();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{67, false, 0.0f}})) << "closing the window ends the note";
  f.input->button(1, false);
}

TEST(KeyboardWindow, CompactModeEndsTheMouseNotes) {
  SoundFixture f;
  QLR_OPEN(f);
  const KeysView k = keys_view(f);
  f.input->move(k.x(70), k.keys.cy());
  f.run(0.05);
  f.input->button(1, true);
  f.run();
  EXPECT_EQ(f.notes().size(), 1u);
  f.state->compact_mode = true;
  f.pass();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{70, false, 0.0f}}));
  f.input->button(1, false);
  f.state->compact_mode = false;
  f.pass();
  EXPECT_TRUE(f.notes().empty());
}

TEST(KeyboardWindow, LeverSwitchesMetaThroughTheHostParameterAndKeyDetectSelects) {
  SoundFixture f;
  QLR_OPEN(f);
  ASSERT_TRUE(f.has("scope_mode_cheek"));
  EXPECT_FALSE(f.has("KEY DETECT")) << "QUICK shows no key rows";
  Rect lever = f.at("scope_mode_cheek");
  f.click(lever.x + lever.w * 0.75f, lever.cy());
  f.run(0.3);
  EXPECT_TRUE(f.params().meta_mode.value());
  ASSERT_TRUE(f.has("KEY DETECT"));

  // In META editing a strike selects its key and still plays.
  const KeysView k = keys_view(f);
  f.click(k.x(62), k.keys.cy());
  EXPECT_EQ(f.state->selected_key, 62);
  EXPECT_EQ(f.notes().size(), 2u);

  // KEY DETECT, then QUICK: detection stays armed and the next strike selects its key.
  f.click("KEY DETECT");
  EXPECT_TRUE(f.state->key_detect_armed);
  lever = f.at("scope_mode_cheek");  // the taller META panel moved it
  f.click(lever.x + lever.w * 0.25f, lever.cy());
  f.run(0.3);
  EXPECT_FALSE(f.params().meta_mode.value());
  EXPECT_TRUE(f.state->key_detect_armed);
  const KeysView q = keys_view(f);
  f.click(q.x(64), q.keys.cy());
  EXPECT_EQ(f.state->selected_key, 64);
  EXPECT_FALSE(f.state->key_detect_armed);
  const std::vector<Note> played = f.notes();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].key, 64);

  // FIXED locks the lever on QUICK.
  f.params().fixed_mode.set_normalized(1.0f);
  f.pass(0.4);
  lever = f.at("scope_mode_cheek");
  f.click(lever.x + lever.w * 0.75f, lever.cy());
  f.run(0.3);
  EXPECT_FALSE(f.params().meta_mode.value());
}

TEST(KeyboardWindow, KeysShowQuickMetaFixedAndDetect) {
  SoundFixture f([](QuilloraState& s) {
    OscSet set = s.quick;
    set[0].gain = 0.25f;
    s.custom_keys[64] = set;
  });
  QLR_OPEN(f);
  const auto shot = [&](const char* name) {
    f.run(0.2);
    RgbaImage image = f.editor->window()->run_pass_and_capture();
    qlr::testing::save_if_asked(image, name);
    return image;
  };
  KeysView k = keys_view(f);
  // QUICK: a white key's lower part is the key colour; the META key 64 is blended toward purple.
  RgbaImage quick = shot("keys_quick");
  const Rgba8 white = pixel(quick, k.x(62), k.bottom() - 4);
  EXPECT_GT(white.r, 200);
  EXPECT_GT(white.g, 200);
  const Rgba8 meta_key = pixel(quick, k.x(64), k.bottom() - 4);
  EXPECT_LT(meta_key.g, white.g - 30) << "purple-blended META key";
  expect_keys_of_one_width(quick, k);

  f.params().meta_mode.set_normalized(1.0f);
  f.pass(0.5);
  k = keys_view(f);
  EXPECT_FLOAT_EQ(k.keys.h, 120.0f) << "META editing gives tall keys";
  expect_keys_of_one_width(shot("keys_meta"), k);

  f.params().fixed_mode.set_normalized(1.0f);
  f.pass(0.5);
  k = keys_view(f);
  RgbaImage fixed = shot("keys_fixed");
  const Rgba8 dim = pixel(fixed, k.x(62), k.bottom() - 4);
  EXPECT_LT(dim.r, white.r - 40) << "dimmed to 0.42";
  f.params().fixed_mode.set_normalized(0.0f);
  f.pass(0.3);

  f.state->key_detect_armed = true;
  f.pass(0.3);
  k = keys_view(f);
  RgbaImage detect = shot("keys_detect");
  const Rgba8 veiled = pixel(detect, k.x(2), k.bottom() - 4);
  EXPECT_LT(veiled.r, 160) << "the veil over the keys";
}

// A window made wider than the keys need, after a frame in which they scrolled: the keys lose their
// scroll bar in the same frame instead of asking the toolkit for a bar of no width.
TEST(KeyboardWindow, AWindowGrownPastTheKeysWidthDropsTheirScrollBar) {
  QLR_REQUIRE_X_DISPLAY();
  SoundFixture f;
  ASSERT_TRUE(f.open(framework::WindowSize{1180, 760}));
  f.pass();
  f.editor->window()->native().resize(2400, 1600);
  f.passes_until([&] { return f.editor->window()->native().width() == 2400; });
  for (int i = 0; i < 6; ++i) f.pass(0.05);
  EXPECT_EQ(f.editor->window()->native().width(), 2400);
  EXPECT_FALSE(f.rects.empty()) << "the editor still draws";
}

}  // namespace
}  // namespace qlr::test
