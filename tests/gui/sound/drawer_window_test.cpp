// The oscillator drawer in the real editor window under real pointer and key input: each of the
// drawer's own controls changes the engine's records, META edits reach only the selected key and are
// cleared again, IMPORT WAV goes through the one file dialog (a fake dialog program first on PATH),
// sections open and close by their headers and the preference file follows, and what it looks like.

#include <filesystem>
#include <fstream>

#include "common/number_text.hpp"
#include "engine/harness.hpp"
#include "files/fake_programs.hpp"
#include "files/preset_fixtures.hpp"
#include "gui/sound/drawer_rules.hpp"
#include "gui/sound/sound_fixture.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "workers/file_workers.hpp"

namespace qlr::test {
namespace {

namespace fs = std::filesystem;
using qlr::testing::FakePrograms;

/// A window tall enough for the drawer's open sections.
constexpr framework::WindowSize kTall{1180, 1500};

/// The drawer with only the sections in `open` showing.
void show_sections(SoundFixture& f, DrawerFlags open) {
  f.state->prefs.drawers_open = open;
  f.pass(0.3);
}

/// Lets the engine take the editor's messages (they apply at a block's start).
const engine::SynthEngine& applied(SoundFixture& f) {
  f.block(64);
  return f.engine();
}

/// Plays key 69 through the engine and measures the left channel's frequency.
double played_frequency(SoundFixture& f) {
  push_engine_message(*f.plugin->message_sender(), engine::msg::PreviewNote{69, true, 1.0f});
  const std::vector<float> out = f.render(40);
  push_engine_message(*f.plugin->message_sender(), engine::msg::PreviewNote{69, false, 0.0f});
  f.render(200);
  return engine::testing::measure_frequency({out.begin() + 8192, out.end()}, 48000.0);
}

void type_into(SoundFixture& f, std::string_view field, KeySym digit) {
  const Rect r = f.at(field);
  f.input->move(r.cx(), r.cy());
  f.run(0.05);
  {
    const qlr::testing::PatientDoubleClick patient(f.editor->window()->gui());
    for (int i = 0; i < 2; ++i) {  // a double click starts typing
      f.input->button(1, true);
      f.input->button(1, false);
    }
    f.run(0.2);
  }
  f.input->chord({XK_Control_L}, XK_a);
  f.input->tap(digit);
  f.input->tap(XK_Return);
  f.run(0.2);
}

TEST(DrawerWindow, EachOwnControlChangesTheEngine) {
  SoundFixture f([](QuilloraState& s) {
    s.quick[0].osc_mod_amount[1] = -0.3f;
    s.quick[1].gain = 0.8f;
    s.mod_matrix[3] = ModRouting{.source = 8, .dest = 0, .depth = 0.5f, .enabled = true};
  });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(kTall));
  auto quick = [&](SoundFixture& g) -> const OscConfig& { return engine::osc_settings(applied(g), 60, 0); };

  show_sections(f, 4 | 16);  // MIX · AMP · ENV and MOD OSC · FM / AM
  ASSERT_TRUE(f.has("env:3"));
  f.click("env:3");
  EXPECT_EQ(quick(f).env_src, 2);
  f.click("BYPASS");
  EXPECT_TRUE(quick(f).osc_mod_bypass);
  f.click("CLEAR");
  EXPECT_EQ(quick(f).osc_mod_amount, (std::array<float, 4>{0, 0, 0, 0})) << "CLEAR with -0.3 preset";

  show_sections(f, 64);  // CYMATICS · FOLLOW
  f.click("feed:X");
  EXPECT_EQ(quick(f).cymatics_source, CymaticsSource::kLeft);
  f.click("##follow_target");
  f.click("follow_target_OSC 2");
  EXPECT_EQ(quick(f).follow.target, 1);
  f.pass();
  f.click("##follow_mode");
  f.click("follow_mode_Ratio");
  EXPECT_EQ(quick(f).follow.mode, FollowMode::kRatio);
  f.pass();
  ASSERT_TRUE(f.has("##ratio_num"));
  type_into(f, "##ratio_num", XK_3);
  type_into(f, "##ratio_den", XK_2);
  EXPECT_EQ(quick(f).follow.ratio_num, 3u);
  EXPECT_EQ(quick(f).follow.ratio_den, 2u);
  EXPECT_NEAR(played_frequency(f), 648.0, 1.0) << "the follower plays 3/2 of 432 Hz";
  f.click("ratio_swap");
  EXPECT_EQ(quick(f).follow.ratio_num, 2u);
  EXPECT_EQ(quick(f).follow.ratio_den, 3u);
  EXPECT_NEAR(played_frequency(f), 288.0, 1.0);

  show_sections(f, 32);  // MODULATION MATRIX
  ASSERT_TRUE(f.has("route_dot:3"));
  f.click("route_dot:3");
  EXPECT_FALSE(applied(f).mod_slots[3].enabled);
  const Rect depth = f.at("route_depth:3");
  f.input->move(depth.cx(), depth.cy());
  f.run(0.05);
  f.input->button(1, true);
  f.run(0.05);
  f.input->move(depth.cx() + 30, depth.cy());
  f.run(0.1);
  f.input->button(1, false);
  f.run();
  EXPECT_GT(applied(f).mod_slots[3].depth, 0.6f);

  show_sections(f, 1);  // OSCILLATOR
  f.click("GRAFT \u27f5 OSC");
  f.run(0.2);
  ASSERT_TRUE(f.has("OSC 2"));
  f.click("OSC 2");
  f.click("GRAFT \u2192 OSC 1");
  EXPECT_FLOAT_EQ(quick(f).gain, 0.8f) << "OSC 2's QUICK settings grafted into OSC 1";
}

TEST(DrawerWindow, InFixedModeTheReadoutsSayWhatSounds) {
  // A table that is not equal-tempered at key 69's octave: C4 reads 256.87 Hz, key 69 432 Hz.
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  f.texts = true;
  ASSERT_TRUE(f.open(kTall));
  f.state->selected_key = 60;
  f.params().fixed_mode.set_normalized(1.0f);
  show_sections(f, 2);  // TUNING & PITCH
  f.rects.clear();
  f.pass();
  const std::string sounding = fixed_text(f.state->patch.tuning[0][69], 2) + " Hz";
  const std::string c4 = fixed_text(f.state->patch.tuning[0][60], 2) + " Hz";
  ASSERT_NE(sounding, c4);
  EXPECT_TRUE(f.has("text:" + sounding + " \u00b7 oct 0 \u00b7 fine 0")) << "the OSC 1 header";
  EXPECT_FALSE(f.has("text:" + c4 + " \u00b7 oct 0 \u00b7 fine 0"));
  // TUNING & PITCH's summary (drawn straight into the panel) and the effective frequency.
  EXPECT_EQ(sound::shown_frequency(*f.state, 0, true, false).hz, f.state->patch.tuning[0][69]);
  f.capture_as("drawer_fixed_readouts");
  // What the engine plays for C4 in FIXED: key 69's table frequency.
  push_engine_message(*f.plugin->message_sender(), engine::msg::PreviewNote{60, true, 1.0f});
  const std::vector<float> out = f.render(40);
  EXPECT_NEAR(engine::testing::measure_frequency({out.begin() + 8192, out.end()}, 48000.0),
              f.state->patch.tuning[0][69], 1.0);
}

TEST(DrawerWindow, MetaEditsReachOnlyTheSelectedKeyAndClearAgain) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(kTall));
  show_sections(f, 1 | 4);
  f.params().meta_mode.set_normalized(1.0f);
  f.pass(0.4);
  f.click("env:2");
  const engine::SynthEngine& e = applied(f);
  EXPECT_EQ(engine::osc_settings(e, 60, 0).env_src, 1) << "key 60 changes";
  EXPECT_EQ(engine::osc_settings(e, 62, 0).env_src, 0) << "key 62 does not";
  f.pass();
  ASSERT_TRUE(f.has("\u2715 META"));
  f.click("\u2715 META");
  EXPECT_EQ(engine::osc_settings(applied(f), 60, 0).env_src, 0) << "key 60 back to QUICK";
  EXPECT_FALSE(f.state->patch.custom_keys.contains(60));

  f.click("env:4");
  EXPECT_EQ(engine::osc_settings(applied(f), 60, 0).env_src, 3);
  f.input->chord({XK_Control_L}, XK_BackSpace);
  f.run();
  EXPECT_TRUE(f.state->patch.custom_keys.contains(60)) << "not with Ctrl held";
  f.input->tap(XK_BackSpace);
  f.run();
  EXPECT_FALSE(f.state->patch.custom_keys.contains(60));
  EXPECT_EQ(engine::osc_settings(applied(f), 60, 0).env_src, 0) << "Backspace restores the QUICK sound";
}

TEST(DrawerWindow, ImportWavFillsASlotThroughOneDialog) {
  SoundFixture f;
  QLR_REQUIRE_X_DISPLAY();
  FakePrograms fake(f.appdata.path(), {"zenity"});
  const char* path = std::getenv("PATH");
  f.env.set("PATH", fake.bin().string() + ":" + (path ? path : ""));
  const fs::path wav = f.appdata.path() / "glass.wav";
  std::ofstream(wav, std::ios::binary) << qlr::testing::wav_bytes(4096);
  ASSERT_TRUE(f.open(kTall));
  show_sections(f, 1);
  ASSERT_TRUE(f.has("IMPORT WAV"));

  // Cancelled: nothing changes, and nothing is left waiting for a slot.
  fake.cancel();
  f.click("IMPORT WAV");
  f.run(1.0);
  f.pass();
  EXPECT_EQ(fake.calls().size(), 1u);
  EXPECT_FALSE(file_dialog_busy().load());
  EXPECT_FALSE(f.state->pending_wav_import.has_value()) << "a cancelled import is forgotten";
  EXPECT_EQ(engine::osc_settings(applied(f), 60, 0).wavetable_idx, 0u);

  // Two quick clicks while the dialog is open: one dialog.
  fake.hold();
  fake.answer(wav.string());
  f.click("IMPORT WAV");
  f.click("IMPORT WAV");
  f.run(0.3);
  fake.release();
  f.run(1.5);
  f.pass(0.3);
  EXPECT_EQ(fake.calls().size(), 2u) << "one more dialog";
  const uint32_t slot = engine::osc_settings(applied(f), 60, 0).wavetable_idx;
  EXPECT_GE(slot, 4u);
  EXPECT_LE(slot, 7u);
  {
    auto s = f.params().engine_state.read();
    ASSERT_TRUE(s->custom_wavetables[slot - 4].has_value());
    EXPECT_EQ(s->custom_wavetables[slot - 4]->size(), 4096u);
  }
  // No longer a sine: a sine's RMS is 0.707 of its peak.
  push_engine_message(*f.plugin->message_sender(), engine::msg::PreviewNote{69, true, 1.0f});
  const std::vector<float> out = f.render(40);
  double sum = 0;
  for (size_t i = 8192; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
  const double rms = std::sqrt(sum / static_cast<double>(out.size() - 8192));
  EXPECT_GT(std::abs(rms / peak_of(out, 8192) - 0.7071), 0.04);
}

TEST(DrawerWindow, HeadersOpenAndCloseAndThePreferencesFollow) {
  SoundFixture f({}, [](GuiState& s) { s.prefs.drawers_open = 257; });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(kTall));
  const fs::path prefs_file = f.appdata.path() / "Orvendel" / "Quillora V2" / "preferences.json";
  auto saved_open = [&]() -> std::string {
    std::ifstream in(prefs_file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.find("\"drawers_open\"");
    if (at == std::string::npos) return "";
    const size_t colon = text.find(':', at);
    return text.substr(colon + 1, text.find_first_of(",}\n", colon) - colon - 1);
  };
  ASSERT_TRUE(f.has("drawer:TUNING & PITCH"));
  f.click("drawer:TUNING & PITCH");
  EXPECT_EQ(f.state->prefs.drawers_open, 259u);
  EXPECT_NE(saved_open().find("259"), std::string::npos);
  f.click("drawer:OSCILLATOR");
  EXPECT_EQ(f.state->prefs.drawers_open, 258u);
  EXPECT_NE(saved_open().find("258"), std::string::npos);
  EXPECT_FALSE(f.has("dot:OSCILLATOR"));
  f.state->patch.quick[0].wavetable_idx = 1;
  f.state->working_osc[0].wavetable_idx = 1;
  f.state->patch_changed = true;
  f.pass();
  EXPECT_TRUE(f.has("dot:OSCILLATOR"));
}

TEST(DrawerWindow, DrawerDefaultEditedAndAllOpen) {
  SoundFixture f({}, [](GuiState& s) { s.prefs.drawers_open = 1 | 2 | 32; });
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open(kTall));
  f.pass(0.3);
  qlr::testing::save_if_asked(f.editor->window()->run_pass_and_capture(), "drawer_default");
  f.click("drawer:MIX \u00b7 AMP \u00b7 ENV");
  f.click("env:2");
  f.pass(0.3);
  RgbaImage edited = f.editor->window()->run_pass_and_capture();
  qlr::testing::save_if_asked(edited, "drawer_edited");
  ASSERT_TRUE(f.has("dot:MIX \u00b7 AMP \u00b7 ENV"));
  const Rect dot = f.at("dot:MIX \u00b7 AMP \u00b7 ENV");
  const size_t i = (static_cast<size_t>(dot.cy()) * edited.width + static_cast<size_t>(dot.cx())) * 4;
  const Rgba8 yellow = palette_colour(10);
  EXPECT_NEAR(edited.pixels[i], yellow.r, 12);
  EXPECT_NEAR(edited.pixels[i + 1], yellow.g, 12);
  EXPECT_NEAR(edited.pixels[i + 2], yellow.b, 12);
  f.state->prefs.drawers_open = 127;
  f.pass(0.3);
  qlr::testing::save_if_asked(f.editor->window()->run_pass_and_capture(), "drawer_all_open");
}

}  // namespace
}  // namespace qlr::test
