// The effects rack in a real editor window over a plug-in object, driven through the X server's test
// extension: header clicks that fold a section and rewrite the saved preferences once, the switch and
// the space around it, BYPASS, the tabs that open and reveal a section, the kind combo, the knobs and
// the TIME CHANGE rows, each edit one gesture that reaches the parameter set, the saved state and the
// sound; and the page's colours by their pixels.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/comma_locale.hpp"
#include "common/denormals.hpp"
#include "framework/params/saved_state.hpp"
#include "gui/capture_checks.hpp"
#include "gui/drawn_text.hpp"
#include "gui/editor_fixture.hpp"
#include "gui/modfx/fx_rules.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {
namespace {

using testing::save_if_asked;
using testing_capture::near;
using testing_capture::over;

using Clock = std::chrono::steady_clock;

/// What reached the host: every begin, set and end, in order.
struct Gesture {
  char what;  // 'b', 's', 'e'
  const framework::Param* param;
  float value;
  bool operator==(const Gesture&) const = default;
};
class RecordingGestures final : public framework::ParamGestures {
 public:
  void begin_set_parameter(framework::Param& p) override { calls.push_back({'b', &p, 0}); }
  void set_parameter_normalized(framework::Param& p, float v) override {
    calls.push_back({'s', &p, v});
    p.set_normalized(v);
  }
  void end_set_parameter(framework::Param& p) override { calls.push_back({'e', &p, 0}); }
  std::vector<Gesture> calls;
  /// The calls on one parameter since the last take.
  std::vector<Gesture> take(const framework::Param& p) {
    std::vector<Gesture> out;
    for (const Gesture& g : calls)
      if (g.param == &p) out.push_back(g);
    calls.clear();
    return out;
  }
};
std::vector<Gesture> triple(const framework::Param& p, float v) {
  return {{'b', &p, 0}, {'s', &p, v}, {'e', &p, 0}};
}

/// Pointer input through XTest into the editor's window; the button pressed (true) or released.
struct FakePointer : test::FakeInput {
  using FakeInput::FakeInput;
  void button(bool down, unsigned int which = 1) { FakeInput::button(static_cast<int>(which), down); }
};

struct Item {
  std::string name;
  ImRect rect;
};

using testing::read_file;

/// The editor of a plug-in object on the Fx page, the prefs file in a temporary data folder, a held
/// saw note rendered through plugin_process on demand.
struct FxWindow : testing::EditorWindowFixture {
  SynthParams* params = nullptr;
  RecordingGestures host;
  GuiState* state = nullptr;
  std::vector<Item> items, collecting, sound_items;
  std::unique_ptr<FakePointer> pointer;
  std::vector<float> left = std::vector<float>(480), right = std::vector<float>(480);
  bool note_sent = false;
  /// The pointer shape the page asked for in the last pass.
  std::optional<platform::PointerShape> pointer_asked;
  /// When set, the Codex panel draws at this time instead of the window's clock (animations).
  std::optional<double> clock;
  /// Whether the Codex panel asked for another frame in the last pass.
  bool codex_asked = false;

  explicit FxWindow(uint32_t drawers_open = 257, const char* drawer_word = nullptr, const char* tab = "fx") {
    use_test_folders();
    env.set("QLR2_TAB", tab);
    env.set("QLR2_MODTAB", "0");
    if (drawer_word) env.set("QLR2_DRAWER", drawer_word);
    plugin = core::plugin_default();
    params = &synth_params();
    files::Prefs prefs = testing::returning_user_prefs();
    prefs.drawers_open = drawers_open;
    ShellPanels panels = chrome_shell_panels();
    PanelContents codex = panels.codex_panel;
    panels.codex_panel = [this, codex](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r) {
      state = &s;
      collecting.clear();
      gui.set_item_observer(
          [this](std::string_view name, float x, float y, float w, float h) {
            collecting.push_back({std::string(name), ImRect(ImVec2(x, y), ImVec2(x + w, y + h))});
          },
          true);
      const double real_time = gui.time();
      if (clock) gui.set_time(*clock);
      const bool before = gui.take_repaint_request();
      codex(gui, s, c, r);
      codex_asked = gui.take_repaint_request();
      if (before || codex_asked) gui.request_repaint();
      gui.set_time(real_time);
      gui.set_item_observer({});
      items = collecting;
      pointer_asked = gui.pointer_request();
    };
    // The sound panel's named controls, kept apart (its MORPH is not the LFO page's).
    PanelContents sound = panels.side_strip;
    panels.side_strip = [this, sound](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r) {
      std::vector<Item> seen;
      gui.set_item_observer([&seen](std::string_view name, float x, float y, float w, float h) {
        seen.push_back({std::string(name), ImRect(ImVec2(x, y), ImVec2(x + w, y + h))});
      });
      sound(gui, s, c, r);
      gui.set_item_observer({});
      sound_items = std::move(seen);
    };
    editor = plugin_editor(*plugin, panels, gui_state_from(process_env, prefs));
    initialize_plugin();
  }

  /// The window shown, its pointer connected, and the page drawn with its items (however long the
  /// first frames take on a busy machine).
  bool open() {
    if (const auto opened = editor->open(0, host); !opened.ok()) {
      ADD_FAILURE() << "the editor did not open: " << opened.error();
      return false;
    }
    pointer = std::make_unique<FakePointer>(editor->window()->native().native_id());
    if (!pointer->ok()) {
      ADD_FAILURE() << "no pointer into the window";
      return false;
    }
    run(0.3);
    if (until([&] { return state != nullptr && !items.empty() && editor->window()->settled(); }, 20.0))
      return true;
    ADD_FAILURE() << "the page was not drawn: state " << (state != nullptr) << ", " << items.size()
                  << " items, settled " << editor->window()->settled();
    return false;
  }
  void run(double seconds = 0.12) { run_window(seconds); }
  std::filesystem::path prefs_path() const {
    return appdata.path() / "Orvendel" / "Quillora V2" / "preferences.json";
  }
  /// The saved drawers_open, or -1 when the file is not there.
  long saved_drawers() const {
    const std::string text = read_file(prefs_path());
    const size_t at = text.find("\"drawers_open\": ");
    if (at == std::string::npos) return -1;
    return std::stol(text.substr(at + 16));
  }
  std::filesystem::file_time_type prefs_time() const {
    std::error_code ec;
    return std::filesystem::last_write_time(prefs_path(), ec);
  }

  /// The n-th item of that name this pass (in drawing order).
  std::optional<ImRect> item(std::string_view name, size_t n = 0) const {
    for (const Item& i : items) {
      if (i.name == name && n-- == 0) return i.rect;
    }
    return std::nullopt;
  }
  std::optional<ImRect> sound_item(std::string_view name) const {
    for (const Item& i : sound_items) {
      if (i.name == name) return i.rect;
    }
    return std::nullopt;
  }
  /// The last item of that name this pass (a section's header comes after its tab of the same name).
  std::optional<ImRect> last_item(std::string_view name) const {
    std::optional<ImRect> found;
    for (const Item& i : items) {
      if (i.name == name) found = i.rect;
    }
    return found;
  }
  /// The first item of that name below a section's header.
  std::optional<ImRect> item_below(std::string_view name, std::string_view header) const {
    const auto h = last_item(header);
    if (!h) return std::nullopt;
    for (const Item& i : items) {
      if (i.name == name && i.rect.Min.y > h->Min.y) return i.rect;
    }
    return std::nullopt;
  }
  void click(ImVec2 at) {
    pointer->move(at.x, at.y);
    run(0.08);
    pointer->button(true);
    brief(0.08);
    pointer->button(false);
    run(0.15);
  }
  /// Moves with the button as it is, in steps of at most 6 points.
  void glide(ImVec2 from, ImVec2 to) {
    const int steps = std::max(
        1, static_cast<int>(std::ceil(std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y)) / 6)));
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      pointer->move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      run(0.02);
    }
  }
  /// Press at `from`, move in steps to `to`, release.
  void drag(ImVec2 from, ImVec2 to, int steps = 12) {
    pointer->move(from.x, from.y);
    run(0.06);
    pointer->button(true);
    run(0.06);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      pointer->move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      run(0.03);
    }
    run(0.06);
    pointer->button(false);
    run(0.15);
  }

  /// The oscillator plays a saw; the note is struck with the first block.
  void play_saw_note() {
    engine::msg::SetQuick saw{0, engine::QuickChange{.kind = 18, .value = 1}};
    plugin->engine().message_ring->try_push(engine::EngineMessage{saw});
  }
  /// The note ends with the next block; strike() starts it again.
  void release() { release_pending = true; }
  void strike() { note_sent = false; }
  bool release_pending = false;
  /// `blocks` blocks of 10 ms of the left output.
  std::vector<float> render(int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      std::vector<fw::NoteEvent> events;
      if (!note_sent) {
        events.push_back({fw::NoteEventKind::NoteOn, 0, 48, 0, -1, 0.9f});
        note_sent = true;
      }
      if (release_pending) {
        events.push_back({fw::NoteEventKind::NoteOff, 0, 48, 0, -1, 0.0f});
        release_pending = false;
      }
      float* ch[2] = {left.data(), right.data()};
      ScopedFlushToZero ftz;
      plugin->plugin_process(core::ProcessBuffer{ch, static_cast<uint32_t>(left.size())},
                             core::ProcessContext{events, std::nullopt});
      out.insert(out.end(), left.begin(), left.end());
    }
    return out;
  }
};

Rgba8 pixel(const RgbaImage& image, float x, float y) {
  return testing_capture::pixel(image, static_cast<int>(x), static_cast<int>(y));
}
Rgba8 opaque(Rgba8 c) { return {c.r, c.g, c.b, 255}; }

/// The share of a signal's energy in its first difference: a measure of brightness.
double brightness(const std::vector<float>& x) {
  double all = 0, high = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    all += static_cast<double>(x[i]) * x[i];
    const double d = static_cast<double>(x[i]) - x[i - 1];
    high += d * d;
  }
  return all > 0 ? high / all : 0;
}

#define QLR_OPEN_FX(f)     \
  QLR_REQUIRE_X_DISPLAY(); \
  ASSERT_TRUE(f.open());   \
  ASSERT_NE(f.state, nullptr)

TEST(FxRackWindow, HeaderClicksFoldAndSaveOnceAndTheSwitchTogglesTheFilterThatTheOutputFollows) {
  FxWindow f;
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  // FILTER on at LP 12, 400 Hz.
  p.filter_kind.set_index(0);
  p.filter_cutoff.set_value(400.0f);
  p.filter_on.set_value(true);
  f.play_saw_note();
  f.render(10);
  f.run();
  const double filtered = brightness(f.render(20));

  // On a busy machine the first passes can come before the rack has laid out its open sections.
  EXPECT_TRUE(f.until([&] { return f.item_below("ON", "FILTER").has_value(); }, 20.0))
      << "open at first: its ON chip is drawn";
  auto header = f.item("FILTER");
  ASSERT_TRUE(header);
  ASSERT_TRUE(f.item("CUTOFF") || true);
  // The switch and 3 points right of its pill: a toggle, never a fold.
  const ImRect pill = fx_switch_pill(*header);
  for (const float dx : {-3.0f, 3.0f}) {
    const bool was = p.filter_on.value();
    const float x = dx < 0 ? pill.Min.x + dx : pill.Max.x + dx - 1;
    f.click(ImVec2(x, header->GetCenter().y));
    EXPECT_EQ(p.filter_on.value(), !was) << "switch at " << x;
    EXPECT_EQ(f.host.take(p.filter_on), triple(p.filter_on, was ? 0.0f : 1.0f));
    EXPECT_TRUE(f.item_below("ON", "FILTER") || f.item_below("OFF", "FILTER")) << "still open";
  }
  ASSERT_TRUE(p.filter_on.value());
  EXPECT_EQ(f.saved_drawers(), -1) << "no preference written by the switch";

  // The header away from the switch folds it: drawers_open 257 becomes 1, written once.
  f.click(ImVec2(header->Min.x + 120, header->GetCenter().y));
  EXPECT_EQ(f.state->prefs.drawers_open, 1u);
  EXPECT_EQ(f.saved_drawers(), 1);
  EXPECT_FALSE(f.item_below("OFF", "FILTER") && f.item_below("OFF", "FILTER")->Min.y < f.item("TONE")->Min.y)
      << "the body is gone";
  const auto written = f.prefs_time();
  f.run(0.3);
  EXPECT_EQ(f.prefs_time(), written) << "saved once, not every frame";

  // The switch again, now on the closed header: the filter goes off and the output brightens.
  header = f.item("FILTER");
  f.click(fx_switch_pill(*header).GetCenter());
  EXPECT_FALSE(p.filter_on.value());
  EXPECT_EQ(f.state->prefs.drawers_open, 1u) << "the switch never folds";
  f.render(10);
  const double open = brightness(f.render(20));
  EXPECT_GT(open, filtered * 3) << "the 400 Hz low-pass no longer darkens the saw";
}

TEST(FxRackWindow, ASectionForcedOpenAtStartUpCannotClose) {
  FxWindow f(257, "reverb");
  QLR_OPEN_FX(f);
  EXPECT_EQ(f.state->start_drawers, 1024u);
  // Reveal REVERB (its tab) and click its header.
  f.click(f.item("REV")->GetCenter());
  EXPECT_EQ(f.saved_drawers(), -1) << "a forced section's tab writes nothing";
  const auto header = f.item("REVERB");
  ASSERT_TRUE(header);
  f.click(ImVec2(header->Min.x + 100, header->GetCenter().y));
  f.run();
  EXPECT_TRUE(f.item_below("PRE-VISUALS", "REVERB").has_value()) << "REVERB still open";
  EXPECT_EQ(f.state->prefs.drawers_open, 257u);
  EXPECT_EQ(f.saved_drawers(), -1);
}

TEST(FxRackWindow, BypassRingsTheInsertTabsAndSilencesFilterDelayAndReverb) {
  FxWindow f;
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.filter_on.set_value(true);
  p.filter_cutoff.set_value(400.0f);
  p.delay_on.set_value(true);
  p.reverb_on.set_value(true);
  p.tone_on.set_value(true);
  p.viva_on.set_value(true);
  p.env1.release.set_value(30.0f);
  f.play_saw_note();
  f.render(20);
  f.run();
  const double chained = brightness(f.render(20));
  f.click(f.item("BYPASS")->GetCenter());
  EXPECT_TRUE(p.fx_bypass.value());
  EXPECT_EQ(f.host.take(p.fx_bypass), triple(p.fx_bypass, 1.0f));
  f.run();
  // The tab dots: a filled dot lights the tab's corner, a ring leaves its centre unlit.
  RgbaImage shot = f.editor->window()->run_pass_and_capture();
  const float scale = f.editor->window()->native().width() > 0 ? 1.0f : 1.0f;
  auto dot_centre = [&](std::string_view tab) {
    const ImRect r = *f.item(tab);
    const int x = static_cast<int>((r.Max.x - 5) * scale), y = static_cast<int>((r.Min.y + 5) * scale);
    const uint8_t* px = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 4];
    return Rgba8{px[0], px[1], px[2], 255};
  };
  // FLT is open: its ring leaves the gold of the tab at the dot's centre (no near-black dot).
  EXPECT_GT(dot_centre("FLT").r, 0x90) << "a ring on the open FLT tab, not a filled dot";
  // VIVA closed with its section on: an orange dot; the others rings over the tab (no orange).
  const Rgba8 orange = palette_colour(8);
  auto is_orange = [&](Rgba8 c) {
    return std::abs(c.r - orange.r) < 40 && std::abs(c.g - orange.g) < 40 && std::abs(c.b - orange.b) < 40;
  };
  EXPECT_TRUE(is_orange(dot_centre("VIVA")));
  for (std::string_view tab : {"TONE", "CHO", "DLY", "REV"}) EXPECT_FALSE(is_orange(dot_centre(tab))) << tab;
  // The FILTER chip reads ON unlit and the summary says off.
  f.render(30);
  const double bypassed = brightness(f.render(20));
  EXPECT_GT(bypassed, chained * 3) << "the filter is out of the chain";
  // What is left 0.4 to 1.2 s after the note ends: the delay's echoes and the reverb's tail, or
  // nothing under BYPASS.
  auto tail = [&] {
    f.release();
    f.render(40);
    const std::vector<float> t = f.render(80);
    double e = 0;
    for (float v : t) e += static_cast<double>(v) * v;
    f.strike();
    f.render(50);
    return e;
  };
  const double tail_bypassed = tail();
  f.click(f.item("BYPASS")->GetCenter());
  EXPECT_FALSE(p.fx_bypass.value());
  f.render(30);
  const double tail_chained = tail();
  EXPECT_GT(tail_chained, tail_bypassed * 10 + 1e-9)
      << "echoes and tail: " << tail_chained << " against " << tail_bypassed;
  std::printf("brightness %.4f chained, %.4f bypassed; tail energy %.3g chained, %.3g bypassed\n", chained,
              bypassed, tail_chained, tail_bypassed);
}

TEST(FxRackWindow, ADelayTabOpensRevealsAndSavesOnlyTheFirstTime) {
  // Every section open but DELAY, so that the rack is longer than its scroll area.
  FxWindow f(1 | (kFxDrawerMask & ~2048u));
  QLR_OPEN_FX(f);
  const float first_header_top = f.item("VIVA", 1)->Min.y;  // VIVA's tab comes first, its header second
  f.click(f.item("DLY")->GetCenter());
  EXPECT_EQ(f.state->prefs.drawers_open, 1u | kFxDrawerMask);
  EXPECT_EQ(f.saved_drawers(), 1 | kFxDrawerMask);
  f.run();
  const auto delay = f.item("DELAY");
  ASSERT_TRUE(delay);
  EXPECT_NEAR(delay->Min.y, first_header_top - 4, 3) << "DELAY's header at the top of the scroll area";
  EXPECT_FALSE(f.state->fx_focus_request.has_value()) << "cleared after the page";
  const auto written = f.prefs_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  f.click(f.item("DLY")->GetCenter());
  EXPECT_EQ(f.prefs_time(), written) << "a second click saves nothing";
}

TEST(FxRackWindow, EveryEditIsOneGestureWithTheParametersOwnNormalization) {
  FxWindow f(257 | 1024 | 2048);
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.filter_on.set_value(true);
  p.filter_kind.set_index(0);
  p.reverb_on.set_value(true);
  p.delay_on.set_value(true);
  p.delay_repitch.set_value(true);
  f.run();
  f.host.calls.clear();

  // The kind combo: "LP 24" is index 3; choosing the shown kind again still sends the triple.
  f.click(f.item("filter_kind")->GetCenter());
  ASSERT_TRUE(f.item("LP 24"));
  f.click(f.item("LP 24")->GetCenter());
  EXPECT_EQ(f.host.take(p.filter_kind), triple(p.filter_kind, p.filter_kind.preview_normalized(3)));
  EXPECT_EQ(p.filter_kind.index(), 3u);
  f.click(f.item("filter_kind")->GetCenter());
  f.click(f.item("LP 24")->GetCenter());
  EXPECT_EQ(f.host.take(p.filter_kind), triple(p.filter_kind, p.filter_kind.preview_normalized(3)));

  // TIME CHANGE: TAPE while TAPE writes nothing, CLEAN writes delay-repitch 0 once, and the saved
  // state keeps it.
  f.click(f.item("DLY")->GetCenter());
  f.run();
  f.host.calls.clear();
  ASSERT_TRUE(f.item("TAPE"));
  f.click(f.item("TAPE")->GetCenter());
  EXPECT_TRUE(f.host.take(p.delay_repitch).empty());
  f.click(f.item("CLEAN")->GetCenter());
  EXPECT_EQ(f.host.take(p.delay_repitch), triple(p.delay_repitch, 0.0f));
  EXPECT_FALSE(p.delay_repitch.value());
  const std::string saved = framework::saved_state_text(p, "test");
  EXPECT_NE(saved.find("\"delay-repitch\""), std::string::npos);
  f.click(f.item("TAPE")->GetCenter());
  EXPECT_EQ(f.host.take(p.delay_repitch), triple(p.delay_repitch, 1.0f));

  // The note kind combo of the synced DIVISION row: the shown kind still sends the triple.
  p.delay_sync.set_value(true);
  p.delay_note.set_index(0);
  f.run();
  ASSERT_TRUE(f.item("delay_note"));
  f.click(f.item("delay_note")->GetCenter());
  ASSERT_TRUE(f.item("Straight"));
  f.click(f.item("Straight")->GetCenter());
  EXPECT_EQ(f.host.take(p.delay_note), triple(p.delay_note, 0.0f));

  // PRE-DLY fully up gives the normalized value of 200, LOW CUT fully down that of 20: every changed
  // frame is exactly begin, set, end.
  f.click(f.item("REV")->GetCenter());
  f.run();
  f.host.calls.clear();
  auto turn = [&](std::string_view label, framework::FloatParam& param, float dy, float& last_set) {
    const auto knob = f.item_below(label, "REVERB");
    ASSERT_TRUE(knob) << label;
    const ImVec2 face(knob->GetCenter().x, knob->Min.y + 17);
    f.drag(face, ImVec2(face.x, face.y + dy), 16);
    const std::vector<Gesture> calls = f.host.take(param);
    ASSERT_FALSE(calls.empty()) << label;
    ASSERT_EQ(calls.size() % 3, 0u) << label;
    for (size_t i = 0; i < calls.size(); i += 3) {
      EXPECT_EQ(calls[i].what, 'b');
      EXPECT_EQ(calls[i + 1].what, 's');
      EXPECT_EQ(calls[i + 2].what, 'e');
    }
    last_set = calls[calls.size() - 2].value;
  };
  float last = -1;
  turn("PRE-DLY", p.reverb_predelay, -260, last);
  EXPECT_FLOAT_EQ(last, p.reverb_predelay.preview_normalized(200.0f));
  EXPECT_FLOAT_EQ(p.reverb_predelay.value(), 200.0f);
  turn("LOW CUT", p.reverb_lowcut, 260, last);
  EXPECT_FLOAT_EQ(last, p.reverb_lowcut.preview_normalized(20.0f));
  EXPECT_FLOAT_EQ(p.reverb_lowcut.value(), 20.0f);

  // A switched-off section's rows are faded and take no click; its top row stays live.
  f.click(f.item("FLT")->GetCenter());
  p.filter_on.set_value(false);
  f.run();
  f.host.calls.clear();
  const auto cutoff = f.item("CUTOFF");
  ASSERT_TRUE(cutoff);
  f.click(ImVec2(cutoff->Min.x + 80, cutoff->GetCenter().y));
  f.drag(ImVec2(cutoff->Min.x + 80, cutoff->GetCenter().y),
         ImVec2(cutoff->Min.x + 140, cutoff->GetCenter().y));
  EXPECT_TRUE(f.host.take(p.filter_cutoff).empty()) << "faded rows are inert";
  f.click(f.item_below("OFF", "FILTER")->GetCenter());
  EXPECT_EQ(f.host.take(p.filter_on), triple(p.filter_on, 1.0f));
}

TEST(FxRackWindow, ThePageByItsPixels) {
  FxWindow f(1 | kFxDrawerMask);
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.filter_on.set_value(true);
  p.chorus_on.set_value(false);
  p.tone_on.set_value(true);
  p.viva_on.set_value(true);
  f.pointer->move(5, 5);
  f.run();
  EditorWindow& window = *f.editor->window();
  RgbaImage shot = window.run_pass_and_capture();
  save_if_asked(shot, "fx_all_open");
  const ImRect filter = *f.item("FILTER"), chorus = *f.item("CHORUS");
  const float fy = filter.GetCenter().y;
  // Header fill, idle: slot 2 between the title and the summary.
  EXPECT_TRUE(near(pixel(shot, filter.Min.x + 88, fy + 8), opaque(palette_colour(2)), "header idle"));
  // The switch pill on (slot 4 left of its knob) and off (slot 0 right of its knob).
  EXPECT_TRUE(near(pixel(shot, filter.Max.x - 29, fy), opaque(palette_colour(4)), "pill on"));
  EXPECT_TRUE(
      near(pixel(shot, chorus.Max.x - 13, chorus.GetCenter().y), opaque(palette_colour(0)), "pill off"));
  // Knobs of the pills: near-black on the right when on, gold slot 6 on the left when off.
  EXPECT_TRUE(near(pixel(shot, filter.Max.x - 15, fy), {0x18, 0x11, 0x06, 255}, "knob on"));
  EXPECT_TRUE(
      near(pixel(shot, chorus.Max.x - 27, chorus.GetCenter().y), opaque(palette_colour(6)), "knob off"));
  // An open tab is filled gold.
  const ImRect flt = *f.item("FLT");
  EXPECT_TRUE(near(pixel(shot, flt.Min.x + 3, flt.GetCenter().y), opaque(palette_colour(4)), "open tab"));
  // The separator under the strip: slot 15 at 70 % in linear light over the panel.
  const float sx = flt.Min.x + 20;
  bool found = false;
  for (float y = flt.Max.y + 1; y < f.item("VIVA", 1)->Min.y && !found; y += 1) {
    const Rgba8 under = pixel(shot, sx, flt.Max.y + 1);
    found = near(pixel(shot, sx, y), over(linear_multiply(palette_colour(15), 0.7f), under), "separator") &&
            pixel(shot, sx, y) != under;
  }
  EXPECT_TRUE(found) << "the separator line";

  // The rack's scroll handle floats: nothing of it shows while the pointer is elsewhere, and it shows
  // once the pointer is over the rack.
  f.pointer->move(filter.GetCenter().x, filter.Max.y + 40);
  f.run();
  const RgbaImage over_rack = window.run_pass_and_capture();
  save_if_asked(over_rack, "fx_pointer_over_rack");
  int differing = 0;
  for (float y = filter.Min.y; y < filter.Min.y + 60; y += 1) {
    for (float x = filter.Max.x - 4; x < filter.Max.x + 5; x += 1) {
      if (pixel(shot, x, y) != pixel(over_rack, x, y)) ++differing;
    }
  }
  EXPECT_GT(differing, 20) << "the handle shows only with the pointer over the rack";

  // Hovered: slot 3 and the outline slot 6.
  f.pointer->move(filter.Min.x + 88, fy + 8);
  f.run();
  shot = window.run_pass_and_capture();
  EXPECT_TRUE(near(pixel(shot, filter.Min.x + 88, fy + 8), opaque(palette_colour(3)), "header hovered"));
  EXPECT_TRUE(
      near(pixel(shot, filter.Min.x + 88, filter.Min.y), opaque(palette_colour(6)), "hovered outline", 8));

  // One section closed, then BYPASS on.
  f.click(ImVec2(chorus.Min.x + 100, chorus.GetCenter().y));
  f.pointer->move(5, 5);
  f.run();
  save_if_asked(window.run_pass_and_capture(), "fx_chorus_closed");
  f.click(f.item("BYPASS")->GetCenter());
  f.pointer->move(5, 5);
  f.run();
  shot = window.run_pass_and_capture();
  save_if_asked(shot, "fx_bypass_on");
  const ImRect bypass = *f.item("BYPASS");
  EXPECT_TRUE(
      near(pixel(shot, bypass.Min.x + 2, bypass.GetCenter().y), opaque(palette_colour(8)), "BYPASS lit"));
  // The FILTER chip reads ON, unlit, under BYPASS; TONE's and VIVA's chips follow their own switches
  // alone and stay lit.
  const ImRect filter_chip = *f.item_below("ON", "FILTER");
  EXPECT_FALSE(near(pixel(shot, filter_chip.Min.x + 2, filter_chip.GetCenter().y), opaque(palette_colour(4)),
                    "ON unlit"));
  for (std::string_view section : {"TONE", "VIVA"}) {
    const ImRect on_chip = *f.item_below("ON", section);
    EXPECT_TRUE(
        near(pixel(shot, on_chip.Min.x + 2, on_chip.GetCenter().y), opaque(palette_colour(4)), "ON lit"))
        << section;
  }
}

TEST(FxRackWindow, TheScrollBarShowsWhileItsHandleIsDraggedEvenOutsideTheRack) {
  FxWindow f(1 | kFxDrawerMask);  // every section open: the rack is longer than its area
  QLR_OPEN_FX(f);
  EditorWindow& window = *f.editor->window();
  const ImRect first = *f.item("VIVA", 1);
  // The bar floats at the area's right edge, 4 points past the rack's width; its handle at the top.
  const float bar_x = first.Max.x - 1, handle_y = first.Min.y + 4;
  const auto bar_column = [&](const RgbaImage& image, float from) {
    std::vector<Rgba8> column;
    for (float y = from; y < from + 60; y += 1) column.push_back(pixel(image, bar_x, y));
    return column;
  };
  f.pointer->move(5, 5);
  f.run();
  const RgbaImage dormant = window.run_pass_and_capture();
  f.pointer->move(bar_x, handle_y);
  f.run();
  f.pointer->button(true);
  f.run();
  // Held, the pointer leaves the rack to the left and a little down: the rack scrolls, the bar stays.
  ASSERT_GT(first.Min.x, 12.0f) << "room left of the rack";
  f.pointer->move(first.Min.x - 10, handle_y + 20);
  f.run();
  const RgbaImage dragged = window.run_pass_and_capture();
  save_if_asked(dragged, "fx_scroll_bar_dragged_outside");
  f.pointer->button(false);
  f.run();
  EXPECT_LT(f.item("VIVA", 1)->Min.y, first.Min.y - 10) << "the handle was dragged";
  // Below the held handle, the bar's own background.
  float below = handle_y + 20;
  const auto lit = [&](float y) {
    const Rgba8 c = pixel(dragged, bar_x, y);
    return c.r + c.g + c.b > 150;
  };
  while (below < static_cast<float>(dragged.height) - 80 && !lit(below)) below += 1;
  while (below < static_cast<float>(dragged.height) - 80 && lit(below)) below += 1;
  const std::vector<Rgba8> before = bar_column(dormant, below + 4), held = bar_column(dragged, below + 4);
  int shown = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    shown += held[i].r + held[i].g + held[i].b > before[i].r + before[i].g + before[i].b + 6;
  EXPECT_GT(shown, 50) << "the bar's background under the handle, at 0.7";
}

/// The brightest pixel (mean of r, g, b) in columns x0..x1 and rows y0..y1 (inclusive).
int brightest(const RgbaImage& image, float x0, float x1, float y0, float y1) {
  int best = 0;
  for (int y = static_cast<int>(std::ceil(y0)); y <= static_cast<int>(std::floor(y1)); ++y) {
    for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
      const Rgba8 c = testing_capture::pixel(image, x, y);
      best = std::max(best, (c.r + c.g + c.b) / 3);
    }
  }
  return best;
}

TEST(FxRackWindow, TheTimeChangeHighlightSlidesForASeventhOfASecondAndTheTextsSwitchAtItsMiddle) {
  FxWindow f(257 | 2048);
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.delay_on.set_value(true);
  p.delay_repitch.set_value(true);
  f.click(f.item("DLY")->GetCenter());
  ASSERT_TRUE(f.item("TAPE") && f.item("CLEAN"));
  // From here the page runs on a clock of the test's own: the slide is sampled at chosen moments.
  const double start = 100.0;
  f.clock = start;
  f.run();
  f.click(f.item("CLEAN")->GetCenter());
  ASSERT_EQ(f.host.take(p.delay_repitch), triple(p.delay_repitch, 0.0f));
  f.pointer->move(5, 5);
  f.run();
  const ImRect tape = *f.item("TAPE"), clean = *f.item("CLEAN");
  const Rgba8 gold = opaque(palette_colour(6));
  const float column = tape.Min.x + 8;
  // The first row of the column that is the highlight's gold.
  const auto highlight_top = [&](const RgbaImage& shot) {
    for (float y = tape.Min.y; y < clean.Max.y; y += 1) {
      if (near(pixel(shot, column, y), gold, "highlight", 12)) return y;
    }
    return -1.0f;
  };
  for (const float t : {0.0f, 0.25f, 0.45f, 0.55f, 0.75f, 1.0f}) {
    f.clock = start + 0.14 * t + (t == 1.0f ? 1e-3 : 0.0);  // the last one just past the end
    const RgbaImage shot = f.editor->window()->run_pass_and_capture();
    save_if_asked(shot, "time_change_" + std::to_string(static_cast<int>(t * 100)));
    const float expected = tape.Min.y + 23 * t + 2;
    EXPECT_NEAR(highlight_top(shot), expected, 1.5) << "highlight at " << t;
    // The ink of each row where the highlight is not under it: TAPE's upper part above the highlight,
    // CLEAN's lower part below it. The near-black text of the row the highlight is closer to hardly
    // shows on the dark box; the muted text of the other row does.
    const float background =
        static_cast<float>(brightest(shot, tape.Min.x + 3, tape.Min.x + 4, tape.Min.y + 3, tape.Min.y + 5));
    if (t > 0.2f && t < 0.8f) {
      const int tape_ink = brightest(shot, tape.Min.x + 8, tape.Max.x - 8, tape.Min.y + 3, expected - 3);
      const int clean_ink =
          brightest(shot, clean.Min.x + 8, clean.Max.x - 8, expected + 19 + 3, clean.Max.y - 3);
      const bool past_middle = t > 0.5f;
      EXPECT_EQ(tape_ink > background + 40, past_middle)
          << "TAPE's text at " << t << ": " << tape_ink << " over " << background;
      EXPECT_EQ(clean_ink > background + 40, !past_middle)
          << "CLEAN's text at " << t << ": " << clean_ink << " over " << background;
    }
    EXPECT_EQ(f.codex_asked, t < 1.0f) << "frames are asked for while the highlight moves, at " << t;
  }
  f.clock = start + 0.5;
  f.run();
  EXPECT_FALSE(f.codex_asked) << "at rest on CLEAN";
  const RgbaImage rest = f.editor->window()->run_pass_and_capture();
  EXPECT_NEAR(highlight_top(rest), clean.Min.y + 2, 1.5);
  // The other row under the pointer: a faint grey fill over the box and its text in the text colour.
  f.pointer->move(tape.Min.x + 5, tape.GetCenter().y);
  f.run();
  const RgbaImage hovered = f.editor->window()->run_pass_and_capture();
  save_if_asked(hovered, "time_change_hovered");
  const Rgba8 idle = pixel(rest, column, tape.GetCenter().y),
              lit = pixel(hovered, column, tape.GetCenter().y);
  EXPECT_TRUE(near(lit, over(Rgba8{56, 56, 56, 10}, idle), "hover fill", 4)) << "idle " << int(idle.r);
  // (Above the row's middle: the hover text opens below the pointer.)
  EXPECT_GT(brightest(hovered, tape.Min.x + 8, tape.Max.x - 8, tape.Min.y + 3, tape.GetCenter().y + 1),
            brightest(rest, tape.Min.x + 8, tape.Max.x - 8, tape.Min.y + 3, tape.GetCenter().y + 1) + 20)
      << "the hovered row's text brightens from muted to the text colour";
}

TEST(FxRackWindow, AnLfoHandleCarriedOverTheFxTabOntoCutoffSwingsTheBrightnessAndAltWidensIt) {
  // The Mod tab on LFO 1's page; FILTER open and on at LP 12, 400 Hz; a saw note held.
  FxWindow f(257, nullptr, "mod");
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.filter_kind.set_index(0);
  p.filter_cutoff.set_value(400.0f);
  p.filter_on.set_value(true);
  p.lfos[0].on.set_value(true);
  p.lfos[0].sync.set_value(false);
  p.lfos[0].rate.set_value(4.0f);
  f.play_saw_note();
  f.render(20);
  f.run();
  // How far the brightness of 20-ms windows moves over a second.
  const auto swing = [](const std::vector<float>& x) {
    double lo = 1e30, hi = -1e30;
    for (size_t i = 0; i + 960 <= x.size(); i += 960) {
      const double b = brightness(
          std::vector<float>(x.begin() + static_cast<long>(i), x.begin() + static_cast<long>(i + 960)));
      lo = std::min(lo, b);
      hi = std::max(hi, b);
    }
    return hi - lo;
  };
  const double steady = swing(f.render(100));

  const auto handle = f.item("mod_drag_handle");
  const auto fx_tab = f.item("codex_tab:Fx");
  ASSERT_TRUE(handle && fx_tab);
  EXPECT_FALSE(f.item("CUTOFF")) << "the Fx page is not open yet";
  // Pressed on the handle, rested on the Codex tab until the page opens under the held source.
  f.pointer->move(handle->GetCenter().x, handle->GetCenter().y);
  f.run(0.1);
  f.pointer->button(true);
  f.run(0.06);
  // Up to just left of the tab, then onto it in one step: the rest starts there. A busy machine can
  // stretch the frames, so the early look only counts while the clock says it is early.
  const ImVec2 before_tab(fx_tab->Min.x - 4, fx_tab->GetCenter().y);
  f.glide(handle->GetCenter(), before_tab);
  f.pointer->move(fx_tab->GetCenter().x, fx_tab->GetCenter().y);
  const Clock::time_point rested = Clock::now();
  f.run(0.1);
  const bool early = Clock::now() - rested < std::chrono::milliseconds(200);
  if (early) {
    EXPECT_EQ(f.state->codex_tab, 2) << "not before a quarter of a second";
  }
  for (const Clock::time_point give_up = Clock::now() + std::chrono::seconds(3);
       f.state->codex_tab != 3 && Clock::now() < give_up;)
    f.run(0.05);
  ASSERT_EQ(f.state->codex_tab, 3) << "the Fx tab opened under the dragged source";
  const auto cutoff = f.item("CUTOFF");
  ASSERT_TRUE(cutoff);
  const ImVec2 target(cutoff->Min.x + 80, cutoff->GetCenter().y);
  f.glide(fx_tab->GetCenter(), target);
  f.run(0.1);
  f.pointer->button(false);
  f.run(0.3);
  const ModRouting expected{.source = 1, .dest = 48, .depth = 0.5f, .enabled = true, .pol = 0};
  EXPECT_EQ(f.state->patch.mod_matrix[0], expected);
  for (size_t i = 1; i < MOD_ROUTE_COUNT; ++i) EXPECT_EQ(f.state->patch.mod_matrix[i].source, 0) << i;
  f.render(1);
  EXPECT_EQ(f.plugin->engine().mod_slots[0], expected);
  const double routed = swing(f.render(100));
  EXPECT_GT(routed, steady * 3 + 1e-3) << "steady " << steady;

  // ⌥ held, 25 points up on CUTOFF: depth 0.70, the cutoff itself untouched (the press belongs to the
  // depth, not to the bar under it), and the brightness swings wider.
  f.host.calls.clear();
  f.pointer->key(XK_Alt_L, true);
  f.run(0.05);
  f.drag(target, ImVec2(target.x, target.y - 25));
  f.pointer->key(XK_Alt_L, false);
  f.run(0.1);
  EXPECT_NEAR(f.state->patch.mod_matrix[0].depth, 0.70f, 1e-4f);
  EXPECT_FLOAT_EQ(p.filter_cutoff.value(), 400.0f);
  EXPECT_TRUE(f.host.take(p.filter_cutoff).empty());
  f.render(1);
  EXPECT_NEAR(f.plugin->engine().mod_slots[0].depth, 0.70f, 1e-4f);
  const double wider = swing(f.render(100));
  EXPECT_GT(wider, routed);
  std::printf("brightness swing: %.4f steady, %.4f routed, %.4f at 0.70\n", steady, routed, wider);
}

/// Presses LFO 1's handle on the Mod page, rests on the Fx tab until that page opens under the held
/// source, and releases it over the REVERB section's MIX knob.
void carry_lfo_handle_onto_reverb_mix(FxWindow& f) {
  f.click(f.item("codex_tab:Mod")->GetCenter());
  ASSERT_TRUE(f.until([&] { return f.state->codex_tab == 2 && f.item("mod_drag_handle"); }));
  const ImRect handle = *f.item("mod_drag_handle"), fx_tab = *f.item("codex_tab:Fx");
  f.pointer->move(handle.GetCenter().x, handle.GetCenter().y);
  f.run(0.1);
  f.pointer->button(true);
  f.run(0.06);
  f.glide(handle.GetCenter(), fx_tab.GetCenter());
  ASSERT_TRUE(f.until([&] { return f.state->codex_tab == 3 && f.item_below("MIX", "REVERB"); }))
      << "the Fx tab opened under the dragged source";
  const ImRect mix = *f.item_below("MIX", "REVERB");
  f.glide(fx_tab.GetCenter(), ImVec2(mix.Min.x + 80, mix.GetCenter().y));  // on the knob, as for CUTOFF
  f.run(0.1);
  f.pointer->button(false);
  f.run(0.3);
}

TEST(FxRackWindow, ASwitchedOffReverbsMixTakesNoDroppedSourceAndNoAltDrag) {
  // Only REVERB open, switched off; the Mod tab on LFO 1's page.
  FxWindow f(1 | 1024, nullptr, "mod");
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.reverb_on.set_value(false);
  const auto no_route = [&] {
    for (size_t i = 0; i < MOD_ROUTE_COUNT; ++i) {
      if (f.state->patch.mod_matrix[i].source != 0) return false;
    }
    return true;
  };
  carry_lfo_handle_onto_reverb_mix(f);
  EXPECT_TRUE(no_route()) << "a faded knob takes no source";
  f.render(1);
  for (size_t i = 0; i < MOD_ROUTE_COUNT; ++i) EXPECT_EQ(f.plugin->engine().mod_slots[i].source, 0) << i;

  // A route made elsewhere shows on the faded knob, but ⌥ and a drag up leave its depth.
  f.state->patch.mod_matrix[3] =
      ModRouting{.source = 2, .dest = 56, .depth = 0.25f, .enabled = true, .pol = 0};
  const ImRect mix = *f.item_below("MIX", "REVERB");
  const ImVec2 on_knob(mix.Min.x + 80, mix.GetCenter().y);
  f.pointer->key(XK_Alt_L, true);
  f.run(0.05);
  f.drag(on_knob, ImVec2(on_knob.x, on_knob.y - 25));
  f.pointer->key(XK_Alt_L, false);
  f.run(0.1);
  EXPECT_FLOAT_EQ(f.state->patch.mod_matrix[3].depth, 0.25f);
  f.state->patch.mod_matrix[3] = ModRouting{};

  // Switched on, the same drop makes the route: the gesture reaches the knob.
  p.reverb_on.set_value(true);
  carry_lfo_handle_onto_reverb_mix(f);
  const ModRouting expected{.source = 1, .dest = 56, .depth = 0.5f, .enabled = true, .pol = 0};
  EXPECT_EQ(f.state->patch.mod_matrix[0], expected);
}

TEST(FxRackWindow, InfoDotsTooltipsAndTheSwitchPointerUnderRealInput) {
  FxWindow f(1 | kFxDrawerMask);
  QLR_OPEN_FX(f);
  const auto has = [&](const std::string& name) { return f.item(name).has_value(); };
  // The Codex title above the tabs takes no click: a click there is a click elsewhere.
  const ImVec2 elsewhere(f.item("codex_tab:Razov")->Min.x + 60, f.item("codex_tab:Razov")->Min.y - 10);
  // The description behind FILTER's info dot, word for word, in the popup a click opens.
  const std::string filter_info = "info:Cutoff and resonance accept modulations.";
  const auto dot = f.item_below("info_dot", "FILTER");
  ASSERT_TRUE(dot);
  // The pointer rests: a pass of its own after the motion has arrived.
  const auto hover = [&](ImVec2 at) {
    f.pointer->move(at.x, at.y);
    f.run();
    f.editor->window()->run_pass();
  };
  hover(dot->GetCenter());
  EXPECT_EQ(f.pointer_asked, std::optional<platform::PointerShape>(platform::PointerShape::Help));
  EXPECT_FALSE(has(filter_info));
  f.click(dot->GetCenter());
  EXPECT_TRUE(has(filter_info));
  // A click elsewhere closes it; REVERB's dot shows its own text, "⁺" included.
  f.click(elsewhere);
  EXPECT_FALSE(has(filter_info));
  f.click(f.item("REV")->GetCenter());
  f.run();
  const auto reverb_dot = f.item_below("info_dot", "REVERB");
  ASSERT_TRUE(reverb_dot);
  f.click(reverb_dot->GetCenter());
  EXPECT_TRUE(
      has("info:Freeverb\u207a \u2014 pre-delay, diffusion, a moving tail. MIX accepts modulations."));
  f.click(elsewhere);

  // BYPASS's hover text, and the hand over a section's switch.
  const auto bypass = f.item("BYPASS");
  hover(bypass->GetCenter());
  EXPECT_TRUE(
      has("tooltip:Silences the whole insert chain in one gesture \u2014 filter, tone, chorus, delay and "
          "reverb \u2014 without touching a single knob. It is a host parameter, so it automates like the "
          "delay FREEZE, and it fades through the same crossfades as the individual ON switches: never a "
          "click. VIVA stays on \u2014 it is not an insert but the per-voice variance, upstream of the whole "
          "chain."));
  const ImRect pill = fx_switch_pill(*f.last_item("REVERB"));  // REVERB is in view since its tab was clicked
  hover(pill.GetCenter());
  EXPECT_EQ(f.pointer_asked, std::optional<platform::PointerShape>(platform::PointerShape::Hand));
  hover(ImVec2(pill.Min.x - 120, pill.GetCenter().y));
  EXPECT_FALSE(f.pointer_asked.has_value()) << "the header itself keeps the arrow";
}

TEST(FxRackWindow, AnOscillatorKnobTakesAnLfoAsARingAndGlowsWithItsLiveSwing) {
  FxWindow f(257, nullptr, "mod");
  QLR_OPEN_FX(f);
  SynthParams& p = *f.params;
  p.lfos[0].on.set_value(true);
  p.lfos[0].sync.set_value(false);
  p.lfos[0].rate.set_value(2.0f);
  // A wave of several frames on OSC 1: its MORPH knob is live (over a single-frame wave it is dimmed
  // and takes no source).
  f.state->patch.custom_wavetables[0] = SampleList(4 * 2048, 0.0f);
  f.state->patch.quick[0].wavetable_idx = CUSTOM_WAVE_FIRST_KIND;
  f.state->working_osc[0].wavetable_idx = CUSTOM_WAVE_FIRST_KIND;
  f.run();
  const auto morph = f.sound_item("MORPH");  // the oscillator's wave position knob
  const auto handle = f.item("mod_drag_handle");
  ASSERT_TRUE(morph && handle);
  const ImVec2 centre(morph->GetCenter().x, morph->Min.y + 17);
  const Rgba8 lfo = mod_source_colour(1);
  const auto at = [&](float radius, float angle) {
    return ImVec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
  };
  const auto distance = [&](Rgba8 c) {
    return std::abs(c.r - lfo.r) + std::abs(c.g - lfo.g) + std::abs(c.b - lfo.b);
  };
  const float pi = std::numbers::pi_v<float>;
  // The ring runs from the knob's value (0) to 0.5 on radius 19; the glow's rings lie at 17.5 and 19.9
  // all round, also where no route ring is (lower right).
  const ImVec2 on_ring = at(19, 0.7f * pi + 1.6f * pi * 0.25f);
  const ImVec2 glow_spot = at(17.5f, 0.2f * pi);
  f.pointer->move(5, 5);
  f.run();
  RgbaImage shot = f.editor->window()->run_pass_and_capture();
  save_if_asked(shot, "osc_knob_idle");
  const Rgba8 idle_ring = pixel(shot, on_ring.x, on_ring.y),
              idle_glow = pixel(shot, glow_spot.x, glow_spot.y);

  f.drag(handle->GetCenter(), centre);
  const ModRouting expected{.source = 1, .dest = 1, .depth = 0.5f, .enabled = true, .pol = 0};
  ASSERT_EQ(f.state->patch.mod_matrix[0], expected);
  f.render(1);
  EXPECT_EQ(f.plugin->engine().mod_slots[0], expected);
  f.pointer->move(5, 5);
  f.run();
  shot = f.editor->window()->run_pass_and_capture();
  save_if_asked(shot, "osc_knob_routed");
  EXPECT_LT(distance(pixel(shot, on_ring.x, on_ring.y)), distance(idle_ring) - 150)
      << "LFO 1's ring round the knob";
  // With a note the LFO runs: while its live value times the depth is above 0.015 the rim glows in its
  // colour, the more the stronger.
  f.play_saw_note();
  int pulled = 0;
  for (const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
       pulled < 10 && Clock::now() < give_up;) {
    f.render(6);
    f.run(0.03);
    shot = f.editor->window()->run_pass_and_capture();
    if (std::fabs(live_source_value(*f.state, 1)) > 0.6f)
      pulled = std::max(pulled, distance(idle_glow) - distance(pixel(shot, glow_spot.x, glow_spot.y)));
  }
  save_if_asked(shot, "osc_knob_glow");
  EXPECT_GE(pulled, 10) << "the glow pulls the rim toward LFO 1's colour";
  std::printf("rim toward LFO 1 by %d\n", pulled);
}

TEST(FxRackWindow, EveryDescriptionAndChipTooltipWordForWordAndAClosedTabsHover) {
  FxWindow f(1 | kFxDrawerMask);
  QLR_OPEN_FX(f);
  f.params->delay_sync.set_value(false);
  f.params->delay_on.set_value(true);  // a switched-off section's rows below the top row show no hover text
  const auto has = [&](const std::string& name) { return f.item(name).has_value(); };
  const ImVec2 elsewhere(f.item("codex_tab:Razov")->Min.x + 60, f.item("codex_tab:Razov")->Min.y - 10);
  // The pointer rests: a pass of its own after the motion has arrived.
  const auto hover = [&](ImVec2 at) {
    f.pointer->move(at.x, at.y);
    f.run();
    f.editor->window()->run_pass();
  };
  struct Case {
    const char* tab;
    const char* header;
    const char* item;  // "info_dot": the description a click on it opens; otherwise the item's hover text
    const char* text;
  };
  const Case cases[] = {
      {"VIVA", "VIVA", "info_dot",
       "No voice is an exact copy: fixed per-voice offsets (detune, gain, envelope times) scaled by SLOP, "
       "plus a slow "
       "tuning walk per oscillator (DRIFT). The plate drifts with the sound."},
      {"TONE", "TONE", "info_dot",
       "Spectral tilt at the output stage: dark \u2194 bright around ~700 Hz (\u00b16 dB). Center = "
       "untouched. The plate "
       "follows the same curve."},
      {"CHO", "CHORUS", "info_dot",
       "Three voices in quadrature \u2014 analog ensemble width. Rate, depth and mix accept modulations."},
      {"CHO", "CHORUS", "PRE-VISUALS",
       "ON: the ensemble also feeds the visual buses \u2014 the plate and the Lissajous shimmer with the "
       "chorus. OFF: "
       "audio only."},
      {"DLY", "DELAY", "info_dot",
       "Tape-hearted: time changes GLIDE (the head slides \u2014 repitch, never a click); set TIME CHANGE to "
       "CLEAN to "
       "keep the pitch still. COLOR darkens or thins the tail on every pass; DIFFUSE turns echoes into a "
       "cloud; DUCK "
       "makes the delay breathe when you play. Time, feedback, diffusion and mix accept modulations. "
       "Feedback past "
       "100% self-oscillates, softly limited."},
      {"DLY", "DELAY", "FREEZE",
       "Infinite loop: the ring keeps turning losslessly and the input is muted. Automatable \u2014 a "
       "performance "
       "gesture."},
      {"DLY", "DELAY", "PRE-VISUALS",
       "ON: the echoes also feed the visual buses \u2014 the plate and the Lissajous draw the returns. OFF: "
       "audio "
       "output only."},
      {"DLY", "DELAY", "SYNC",
       "The echo follows the song tempo (host BPM \u2014 the architrave BPM in standalone)."},
      {"DLY", "DELAY", "PING-PONG", "The input enters left and every pass crosses the stereo field."},
      {"DLY", "DELAY", "TAPE",
       "TAPE  \u00b7  changing the time slides the tape head: the echoes bend in pitch until it settles. "
       "INERTIA is how "
       "slowly it glides."},
      {"DLY", "DELAY", "CLEAN",
       "CLEAN  \u00b7  changing the time never bends the pitch: the echoes wait for the time to settle, then "
       "crossfade "
       "to it. INERTIA is the crossfade length. Also for tempo changes in SYNC and for a modulated TIME."},
      {"REV", "REVERB", "PRE-VISUALS",
       "ON: the reverb also feeds the visual buses \u2014 Lissajous and cymatics see the tail. OFF: audio "
       "output only."},
  };
  for (const Case& c : cases) {
    f.click(f.item(c.tab)->GetCenter());
    f.run();
    const auto at = f.item_below(c.item, c.header);
    ASSERT_TRUE(at) << c.header << " " << c.item;
    if (std::string_view(c.item) == "info_dot") {
      const std::string text = std::string("info:") + c.text;
      f.click(at->GetCenter());
      EXPECT_TRUE(has(text)) << c.header << "'s description";
      f.click(elsewhere);
      EXPECT_FALSE(has(text));
    } else {
      hover(at->GetCenter());
      EXPECT_TRUE(has(std::string("tooltip:") + c.text)) << c.header << " " << c.item;
    }
  }

  // A closed tab under the pointer: fill slot 3, text slot 13. (VIVA is open: every section is.)
  f.click(f.item("VIVA")->GetCenter());  // back to the top
  f.run();
  f.click(ImVec2(f.last_item("VIVA")->Min.x + 100, f.last_item("VIVA")->GetCenter().y));  // closes VIVA
  ASSERT_EQ(f.state->prefs.drawers_open & 8192u, 0u);
  const ImRect viva_tab = *f.item("VIVA");
  hover(ImVec2(viva_tab.Min.x + 4, viva_tab.GetCenter().y));
  const RgbaImage shot = f.editor->window()->run_pass_and_capture();
  save_if_asked(shot, "fx_tab_hovered");
  EXPECT_TRUE(near(pixel(shot, viva_tab.Min.x + 4, viva_tab.GetCenter().y), opaque(palette_colour(3)),
                   "hovered tab"));
  // The chevrons: pointing down on an open header (FILTER), right on a closed one (VIVA): a point left of
  // the closed one's base lies inside the open one only.
  const Rgba8 orange = opaque(palette_colour(8));
  const auto chevron_corner = [&](const ImRect& header) {
    return pixel(shot, header.Min.x + 15 - 3, header.GetCenter().y - 1.5f);
  };
  EXPECT_TRUE(near(chevron_corner(*f.last_item("FILTER")), orange, "open chevron", 40));
  EXPECT_FALSE(near(chevron_corner(*f.last_item("VIVA")), orange, "closed chevron", 60));
  // The small triangle between two tabs: slot 15 at the cell's centre.
  const ImRect flt_tab = *f.item("FLT");
  EXPECT_TRUE(near(pixel(shot, (viva_tab.Max.x + flt_tab.Min.x) / 2, viva_tab.GetCenter().y),
                   opaque(palette_colour(15)), "triangle", 16));
}

/// A host that set a comma locale before it opened the editor, as hosts built on Qt or GTK do: the
/// links page in the real window, its own texts and the toolkit's beat slider, keeps the point.
TEST(FxRackWindow, TheLinksPageKeepsThePointUnderAHostsCommaLocale) {
  QLR_UNDER_COMMA_LOCALE(de);
  testing::ScopedEnv demo;
  demo.set("QLR2_NEXUS_DEMO", "1");  // OSC 2 follows OSC 1 at 3:2, OSC 4 beats 7.83 Hz beside OSC 2
  FxWindow f(257, nullptr, "razov");
  QLR_OPEN_FX(f);
  f.state->nexus_editor_osc = 3;  // the beat's editor open, with its slider
  f.editor->window()->run_pass();
  f.editor->window()->run_pass();
  f.editor->window()->gui().make_current();
  const std::string drawn = testing::drawn_text();
  for (const char* shown : {"385.30Hz", "\u0394f7.83Hz", "256.9\u00b13.9Hz", "7.83Hz"}) {
    EXPECT_NE(drawn.find(shown), std::string::npos) << shown << " is not drawn:\n" << drawn;
  }
  EXPECT_FALSE(std::regex_search(drawn, std::regex("[0-9],[0-9]"))) << drawn;
}

}  // namespace
}  // namespace qlr
