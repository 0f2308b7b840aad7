// The oscillator controls in a real editor window over a plug-in object, driven by real pointer and
// wheel events through the X server (XTest) at the rectangles the frame reported: what the engine
// plays for the selected key and another key, what the host parameters hold and how many gestures
// reached the host, in QUICK, in META and in META with FIXED; the sound of some rows; the side strip's
// card; a wave picked in the browser or by the arrows; the ORRERY ratio; an LFO set to DRUNK.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>

#include "core/engine_messages.hpp"
#include "core/synth_plugin.hpp"
#include "engine/harness.hpp"
#include "engine/synth_engine.hpp"
#include "files/preset_fixtures.hpp"
#include "gui/editor_fixture.hpp"
#include "gui/modfx/lfo_wave_list.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/sound/osc_rows.hpp"
#include "gui/sound/wave_browser.hpp"
#include "gui/widgets/mod_drag.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/osc_frequency.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

/// Counts the host's gestures per parameter and applies the values.
class CountingGestures final : public framework::ParamGestures {
 public:
  void begin_set_parameter(framework::Param& p) override { ++begins[&p]; }
  void set_parameter_normalized(framework::Param& p, float v) override { p.set_normalized(v); }
  void end_set_parameter(framework::Param& p) override { ++ends[&p]; }
  int count(const framework::Param& p) const {
    const auto it = begins.find(&p);
    return it == begins.end() ? 0 : it->second;
  }
  std::map<const framework::Param*, int> begins, ends;
};

Rgba8 pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

int distance(Rgba8 a, Rgba8 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

/// An editor over a plug-in object with the real chrome; its first Codex page holds the rows of
/// oscillator 1 (and the follow rows of oscillator 2 and the LFO 1 list) as their drawer will.
struct CardFixture : testing::EditorWindowFixture {
  CountingGestures host;
  GuiState* state = nullptr;
  std::map<std::string, ImRect> items;
  std::unique_ptr<test::FakeInput>& hands = input;

  SynthParams& params() { return synth_params(); }

  CardFixture() {
    use_test_folders();
    fs::create_directories(appdata.path() / "Orvendel" / "Wavetables");
    testing::write_file(appdata.path() / "Orvendel" / "Wavetables" / "Two.wav", testing::wav_bytes(4096));
    plugin = core::plugin_default();
    CodexPages pages;
    pages[0] = [this](GuiContext& gui, GuiState& s, const PanelContext& context, ImRect region) {
      state = &s;
      testing::record_items(gui, items);
      if (!context.messages) return;
      RowContext row{s,
                     0,
                     *context.messages,
                     context.fixed_mode,
                     context.meta_editing,
                     context.params,
                     context.gestures,
                     context.params_share};
      ImGui::SetCursorScreenPos(ImVec2(region.Min.x + 8, region.Min.y + 50));
      ImGui::BeginGroup();
      fine_knob(gui, row);
      ImGui::SameLine();
      octave_cell(gui, row);
      ImGui::SameLine();
      gain_knob(gui, row);
      ImGui::SameLine();
      pan_knob(gui, row);
      wave_row(gui, row);
      ImGui::SameLine();
      morph_row(gui, row);
      RowContext follower{row};
      follower.osc = 1;
      follow_mode_options(gui, follower);
      follow_target_options(gui, follower);
      orrery_block(gui, follower);
      if (context.params && context.gestures) {
        LfoLibraryContext lfo{s, *context.messages, *context.params, *context.gestures, context.params_share,
                              0};
        for (const LfoFixedRow& r : kLfoChaosRows) {
          if (library_row(gui, r.text, s.patch.lfo_mode[0] == r.value, palette_colour(7)))
            lfo_choose_chaos(lfo, r.value);
        }
      }
      ImGui::SetNextItemWidth(200);
      ImGui::BeginGroup();
      ImGui::Dummy(ImVec2(200, 1));
      mod_drag_handle(gui, 1);  // LFO 1, to be carried onto the knobs
      ImGui::EndGroup();
      ImGui::EndGroup();
    };
    GuiState gs = gui_state_from(process_env, testing::returning_user_prefs());
    gs.codex_tab = 0;
    editor = plugin_editor(*plugin, chrome_shell_panels(std::move(pages)), std::move(gs));
    initialize_plugin();
  }

  bool open() {
    if (!open_window(host, false)) return false;
    run();
    return true;
  }
  void run(double seconds = 0.2) { run_window(seconds); }
  ImRect item(const std::string& name) {
    const auto it = items.find(name);
    EXPECT_NE(it, items.end()) << "no " << name;
    return it == items.end() ? ImRect() : it->second;
  }
  void click_at(ImVec2 p) { EditorWindowFixture::click_at(p, 0.05, 0.05, 0.2); }
  void click(const std::string& name) { click_at(item(name).GetCenter()); }
  /// Presses on the control's face, moves by (dx, dy) in steps, releases.
  void drag(const std::string& name, float dx, float dy) {
    const ImRect r = item(name);
    const ImVec2 start(r.GetCenter().x, r.Min.y + 18);
    drag_between(start, ImVec2(start.x + dx, start.y + dy));
  }
  void wheel_up(const std::string& name) {
    hands->move(item(name).GetCenter());
    run(0.05);
    hands->button(4, true);
    hands->button(4, false);
    run();
  }
  RgbaImage shot(const std::string& name) { return capture_as(name); }
  /// Renders blocks of 512 frames (the engine first takes the editor's messages); a key given plays
  /// from the first block. Returns the left channel.
  std::vector<float> render(int blocks, int key = -1) {
    std::vector<fw::NoteEvent> events;
    if (key >= 0) events.push_back(testing::note_on_event(static_cast<uint8_t>(key)));
    return testing::render_blocks(*plugin, static_cast<std::size_t>(blocks), std::move(events));
  }
  void release(int key) {
    testing::render_blocks(*plugin, 1, {testing::note_off_event(static_cast<uint8_t>(key))});
    render(40);
  }
  const OscConfig& engine_osc(int key, int osc) { return engine::osc_settings(plugin->engine(), key, osc); }
  void set_switches(bool meta, bool fixed) {
    params().meta_mode.set_normalized(meta ? 1.0f : 0.0f);
    params().fixed_mode.set_normalized(fixed ? 1.0f : 0.0f);
    run();
  }
};

float rms(const std::vector<float>& x, std::size_t from) {
  double s = 0;
  for (std::size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(std::sqrt(s / static_cast<double>(x.size() - from)));
}

// One table: control, gesture, scope → the engine for key 60 and key 62, the host parameter and its
// gesture count.
TEST(OscRowsWindow, EditsReachTheEngineForTheirScopeAndTheHost) {
  QLR_REQUIRE_X_DISPLAY();
  struct Case {
    std::string what;
    std::string control;
    char gesture;  // 'r' drag right 40, 'u' drag up 20, 'c' click, 'w' wheel up
    bool meta, fixed;
    float (*field)(const OscConfig&);
    float expected;
    framework::Param& (*param)(SynthParams&);
    float (*plain)(SynthParams&);
    float expected_plain;
  };
  const auto fine = [](const OscConfig& c) { return c.fine_tuning; };
  const auto octave = [](const OscConfig& c) { return static_cast<float>(c.octave); };
  const auto gain = [](const OscConfig& c) { return c.gain; };
  const auto fine_param = [](SynthParams& p) -> framework::Param& { return p.oscillators[0].fine; };
  const auto octave_param = [](SynthParams& p) -> framework::Param& { return p.oscillators[0].octave; };
  const auto gain_param = [](SynthParams& p) -> framework::Param& { return p.oscillators[0].gain; };
  const auto fine_plain = [](SynthParams& p) { return p.oscillators[0].fine.unmodulated_value(); };
  const auto octave_plain = [](SynthParams& p) {
    return static_cast<float>(p.oscillators[0].octave.unmodulated_value());
  };
  const auto gain_plain = [](SynthParams& p) { return p.oscillators[0].gain.unmodulated_value(); };
  const std::vector<Case> cases{
      {"FINE, QUICK", "FINE", 'r', false, false, fine, 40.0f, fine_param, fine_plain, 40.0f},
      {"FINE, META", "FINE", 'r', true, false, fine, 40.0f, fine_param, fine_plain, 0.0f},
      {"FINE, META+FIXED", "FINE", 'r', true, true, fine, 40.0f, fine_param, fine_plain, 40.0f},
      {"OCTAVE >, QUICK", "octave_right", 'c', false, false, octave, 1.0f, octave_param, octave_plain, 1.0f},
      {"OCTAVE wheel, META", "octave_box", 'w', true, false, octave, 1.0f, octave_param, octave_plain, 0.0f},
      {"GAIN up, META", "GAIN", 'u', true, false, gain, 0.6f, gain_param, gain_plain, 0.5f},
      {"GAIN up, QUICK", "GAIN", 'u', false, false, gain, 0.6f, gain_param, gain_plain, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardFixture f;
    ASSERT_TRUE(f.open());
    f.set_switches(c.meta, c.fixed);
    const bool meta_edit = c.meta && !c.fixed;
    if (c.gesture == 'r') f.drag(c.control, 40, 0);
    if (c.gesture == 'u') f.drag(c.control, 0, -20);
    if (c.gesture == 'c') f.click(c.control);
    if (c.gesture == 'w') f.wheel_up(c.control);
    f.render(2);
    framework::Param& p = c.param(f.params());
    EXPECT_NEAR(c.field(f.engine_osc(60, 0)), c.expected, 0.011f) << "the selected key plays the edit";
    const OscConfig quick_default{};
    EXPECT_NEAR(c.field(f.engine_osc(62, 0)), meta_edit ? c.field(quick_default) : c.expected, 0.011f)
        << "another key plays it only in QUICK";
    EXPECT_NEAR(c.plain(f.params()), c.expected_plain, 0.011f);
    if (meta_edit) {
      EXPECT_EQ(f.host.count(p), 0) << "a META edit makes no gesture";
      EXPECT_TRUE(f.state->patch.custom_keys.count(60));
    } else {
      EXPECT_GE(f.host.count(p), 1);
      EXPECT_EQ(f.host.begins[&p], f.host.ends[&p]) << "every gesture ends";
      EXPECT_TRUE(f.state->patch.custom_keys.empty());
    }
    // What the host saves follows after the next frame.
    EXPECT_NEAR(c.field(f.params().engine_state.copy().quick[0]),
                meta_edit ? c.field(quick_default) : c.expected, 0.011f);
  }
}

TEST(OscRowsWindow, PitchAndLevelAreHeard) {
  QLR_REQUIRE_X_DISPLAY();
  CardFixture f;
  ASSERT_TRUE(f.open());
  const std::vector<float> before = f.render(24, 60);
  const double f0 =
      engine::testing::measure_frequency(std::vector<float>(before.begin() + 4096, before.end()), 48000);
  const float level0 = rms(before, 4096);
  f.release(60);
  f.click("octave_right");
  f.drag("GAIN", 0, -40);  // 0.5 -> 0.7
  const std::vector<float> after = f.render(24, 60);
  const double f1 =
      engine::testing::measure_frequency(std::vector<float>(after.begin() + 4096, after.end()), 48000);
  EXPECT_NEAR(f1 / f0, 2.0, 0.02) << "OCTAVE +1 doubles the pitch";
  EXPECT_NEAR(rms(after, 4096) / level0, 0.7 / 0.5, 0.1) << "GAIN raises the level";
}

TEST(OscRowsWindow, CardTabsPowerAndThumbnail) {
  QLR_REQUIRE_X_DISPLAY();
  CardFixture f;
  ASSERT_TRUE(f.open());
  RgbaImage image = f.shot("osc_card");
  // The chosen tab's fill is slot 4 at 16 % over the card (premultiplied), the others slot 2.
  const ImRect tab = f.item("OSC 1");
  const Rgba8 under = pixel(image, static_cast<int>(tab.Min.x - 2), static_cast<int>(tab.Max.y - 3));
  const Rgba8 gold = linear_multiply(palette_colour(4), 0.16f);
  const auto over = [&](uint8_t c, uint8_t u) {
    return static_cast<uint8_t>(std::lround(c + u * (255 - gold.a) / 255.0));
  };
  EXPECT_LE(distance(pixel(image, static_cast<int>(tab.Min.x + 4), static_cast<int>(tab.Max.y - 3)),
                     Rgba8{over(gold.r, under.r), over(gold.g, under.g), over(gold.b, under.b), 255}),
            3);
  const ImRect other = f.item("OSC 2");
  EXPECT_LE(distance(pixel(image, static_cast<int>(other.Min.x + 4), static_cast<int>(other.Max.y - 3)),
                     palette_colour(2)),
            2);
  const ImVec2 dot(tab.Max.x - 5, tab.Min.y + 5);
  EXPECT_LE(distance(pixel(image, static_cast<int>(dot.x), static_cast<int>(dot.y)), palette_colour(7)), 40);
  // The name box of the wave row and the thumbnail's background.
  const ImRect box = f.item("wave_name_box");
  EXPECT_LE(distance(pixel(image, static_cast<int>(box.Min.x + 2), static_cast<int>(box.Min.y + 2)),
                     Rgba8{12, 13, 18, 255}),
            2);
  // Power off from the card: the engine stops oscillator 1 and the host switch follows.
  f.click("osc_power");
  f.render(2);
  EXPECT_FALSE(f.engine_osc(60, 0).enabled);
  EXPECT_FALSE(f.params().oscillators[0].on.value());
  EXPECT_EQ(f.host.count(f.params().oscillators[0].on), 1);
  // A click on OSC 3 chooses it.
  f.click("OSC 3");
  EXPECT_EQ(f.state->drawer_osc, 2u);
  f.shot("osc_card_osc3");
}

TEST(OscRowsWindow, WavesFromTheBrowserAndTheArrowsReachTheEngine) {
  QLR_REQUIRE_X_DISPLAY();
  CardFixture f;
  ASSERT_TRUE(f.open());
  f.click("wave_name_box");
  f.shot("wave_browser_open");
  f.click("SAW");
  f.render(2);
  EXPECT_EQ(f.engine_osc(60, 0).wavetable_idx, 1u);
  EXPECT_EQ(f.state->working_osc[0].wavetable_idx, 1u);
  // The arrows: SAW > SQUARE > TRIANGLE > NOISE > Two.wav (a library wave into slot 4).
  for (int i = 0; i < 3; ++i) f.click("wave_next");
  EXPECT_EQ(f.state->working_osc[0].wavetable_idx, 8u);
  f.click("wave_next");
  f.until([&] { return f.state->working_osc[0].wavetable_idx == 4; });
  f.render(2);
  EXPECT_EQ(f.engine_osc(60, 0).wavetable_idx, 4u) << "the oscillator plays the loaded slot, not a sine";
  ASSERT_TRUE(f.state->patch.custom_wavetables[0]);
  EXPECT_EQ(f.state->patch.custom_wavetable_paths[0], "Two.wav");
  // Two frames: MORPH is enabled and edits the morph position.
  f.drag("MORPH", 0, -100);
  f.render(2);
  EXPECT_NEAR(f.engine_osc(60, 0).wt_pos, 0.5f, 0.02f);
  f.shot("wave_library_slot");
}

TEST(OscRowsWindow, OrreryRatioAndLfoChaos) {
  QLR_REQUIRE_X_DISPLAY();
  CardFixture f;
  ASSERT_TRUE(f.open());
  f.click("follow_mode_Ratio");
  f.click("follow_target_OSC 1");
  f.click("orrery_2");  // ♆:♇ 3:2
  f.render(2);
  const OscConfig& follower = f.engine_osc(60, 1);
  EXPECT_EQ(follower.follow.ratio_num, 3u);
  EXPECT_EQ(follower.follow.ratio_den, 2u);
  OscSet played;
  for (int i = 0; i < 4; ++i) played[i] = f.engine_osc(60, i);
  const auto tables = f.state->patch.tuning;
  EXPECT_NEAR(
      osc_frequency_for_key(played, tables, 60, 1).hz / osc_frequency_for_key(played, tables, 60, 0).hz, 1.5,
      1e-9);
  f.click("DRUNK");
  f.run();
  EXPECT_EQ(f.state->patch.lfo_mode[0], 1);
  EXPECT_EQ(f.params().engine_state.copy().lfo_mode[0], 1) << "the host saves the LFO's mode";
  f.shot("orrery_and_lfo");
}

TEST(OscRowsWindow, ADimmedMorphTakesNoDroppedSourceAndNoAltDrag) {
  QLR_REQUIRE_X_DISPLAY();
  CardFixture f;
  ASSERT_TRUE(f.open());
  ASSERT_FALSE(morph_enabled(*f.state, 0)) << "a built-in wave: MORPH is dimmed";
  const auto routes = [&] {
    int n = 0;
    for (const ModRouting& r : f.state->patch.mod_matrix) n += r.source != 0;
    return n;
  };
  const ImRect handle = f.item("mod_drag_handle"), morph = f.item("MORPH"), gain = f.item("GAIN");
  const ImVec2 on_morph(morph.GetCenter().x, morph.Min.y + 18), on_gain(gain.GetCenter().x, gain.Min.y + 18);
  f.drag_between(handle.GetCenter(), on_morph);
  f.run();
  EXPECT_EQ(routes(), 0) << "the dimmed knob takes no source";

  // A route made elsewhere shows on the dimmed knob, but ⌥ and a drag up leave its depth.
  const auto morph_dest = static_cast<std::uint16_t>(osc_destination(0, mod_dest::kWtPos));
  for (ModRouting& r : f.state->patch.mod_matrix) r = ModRouting{};
  f.state->patch.mod_matrix[3] =
      ModRouting{.source = 2, .dest = morph_dest, .depth = 0.25f, .enabled = true, .pol = 0};
  f.hands->key(XK_Alt_L, true);
  f.run(0.05);
  f.drag_between(on_morph, ImVec2(on_morph.x, on_morph.y - 25));
  f.hands->key(XK_Alt_L, false);
  f.run();
  EXPECT_FLOAT_EQ(f.state->patch.mod_matrix[3].depth, 0.25f);
  f.state->patch.mod_matrix[3] = ModRouting{};

  // The same carry onto GAIN, which is live, makes its route.
  f.drag_between(handle.GetCenter(), on_gain);
  f.run();
  ASSERT_EQ(routes(), 1);
  EXPECT_EQ(f.state->patch.mod_matrix[0].source, 1);
  EXPECT_EQ(f.state->patch.mod_matrix[0].dest, osc_destination(0, mod_dest::kGain));
  // And ⌥ with a drag up there changes the route's depth.
  const float depth = f.state->patch.mod_matrix[0].depth;
  f.hands->key(XK_Alt_L, true);
  f.run(0.05);
  f.drag_between(on_gain, ImVec2(on_gain.x, on_gain.y - 25));
  f.hands->key(XK_Alt_L, false);
  f.run();
  EXPECT_NE(f.state->patch.mod_matrix[0].depth, depth);
}

}  // namespace
}  // namespace qlr
