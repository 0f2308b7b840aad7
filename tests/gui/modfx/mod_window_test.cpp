// The modulation panels in the real editor window over a plug-in object that renders audio, driven by
// real pointer and key events through the X server (XTest): a source handle dragged onto a control
// makes a route that the engine plays, ⌥-drag sets its depth, a chip dropped on a page tab routes to
// that page's depth, the envelope graph's handle edits the host parameter, and the LFO's next arrow
// leaves a chaos mode for the first shape.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <tuple>
#include <variant>

#include "core/engine_messages.hpp"
#include "core/standalone_mode.hpp"
#include "core/synth_plugin.hpp"
#include "engine/harness.hpp"
#include "engine/synth_engine.hpp"
#include "files/preset_fixtures.hpp"
#include "files/temp_env.hpp"
#include "../../engine/alloc_trap.hpp"
#include "gui/sound/fm_am_slots.hpp"
#include "gui/widgets/mod_overlay.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/modfx/nexus_rules.hpp"
#include "gui/sound/wave_library.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "params/synth_params.hpp"
#include "state/mod_names.hpp"
#include "gui/editor_fixture.hpp"

namespace qlr {
namespace {

using Box = test::Rect;

/// The plug-in's editor with the real chrome; the left strip is a test panel that hosts oscillator 1's
/// FM/AM slot list until the oscillator drawer does.
class ModWindow {
 public:
  explicit ModWindow(const char* mod_page, const char* tab = "mod") {
    env_.set("QLR2_GPU_BACKEND", "none");
    env_.set("QLR2_TAB", tab);
    env_.set("QLR2_MODTAB", mod_page);
    core::set_standalone_mode(false);
    plugin_ = core::plugin_default();
    const files::Prefs prefs = testing::returning_user_prefs();
    ShellPanels panels = chrome_shell_panels();
    panels.side_strip = [this](GuiContext& gui, GuiState& s, const PanelContext& context, ImRect r) {
      state_ = &s;
      if (!observed_) {
        gui.set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
          boxes_[std::string(name)] = Box{x, y, w, h};
        }, true);
        observed_ = true;
      }
      if (during_frame_) during_frame_(gui, s, context);
      if (before_frame_) {
        before_frame_(s, context);
        before_frame_ = nullptr;
      }
      ImGui::SetCursorScreenPos(ImVec2(r.Min.x + 10, r.Min.y + 60));
      const bool before = gui.take_repaint_request();
      ImGui::BeginGroup();
      fm_am_source_rows(gui, 0, s, context.messages, context.fixed_mode, context.meta_editing);
      ImGui::EndGroup();
      pointer_asked = gui.pointer_request();
      rows_asked = gui.take_repaint_request();
      if (before || rows_asked) gui.request_repaint();
    };
    panels.codex_panel = [this, inner = panels.codex_panel](GuiContext& gui, GuiState& s, const PanelContext& c,
                                                             ImRect r) {
      const bool before = gui.take_repaint_request();
      const bool before_due = gui.take_repaint_due(1e300);
      const double real_time = gui.time();
      if (clock) gui.set_time(*clock);
      inner(gui, s, c, r);
      gui.set_time(real_time);
      codex_pointer = gui.pointer_request();
      codex_asked = gui.take_repaint_request() || gui.take_repaint_due(1e300);
      if (before || codex_asked) gui.request_repaint();
      if (before_due) gui.request_repaint_after(0.0);
    };
    editor_ = plugin_editor(*plugin_, panels, gui_state_from(process_env, prefs));
    env_.set("APPDATA", appdata_.path().string());
    core::InitContext ctx;
    plugin_->plugin_initialize(core::AudioLayout{}, core::BufferConfig{48000.0f, true}, ctx);
    opened_ = static_cast<bool>(editor_->open(0, host_));
    if (!opened_ || !screen_.ok()) return;
    pump(6);
    // A loaded machine can take a while to map the window and draw its first panels.
    pump_until([this] { return state_ != nullptr; });
    screen_.locate(editor_->window()->native().native_id());
    away();
  }
  bool ok() const { return opened_ && screen_.ok() && state_; }
  GuiState& state() { return *state_; }
  core::SynthPlugin& plugin() { return *plugin_; }
  SynthParams& params() { return dynamic_cast<SynthParams&>(*plugin_->params().set); }
  /// Runs once at the start of the next frame with the editor state and the panel context.
  void before_next_frame(std::function<void(GuiState&, const PanelContext&)> f) {
    before_frame_ = std::move(f);
    pump(2);
  }

  /// A pass read back from the window; written as a PNG when QLR_SCREENSHOT_DIR names a folder.
  RgbaImage capture(const std::string& name) {
    RgbaImage shot;
    for (int i = 0; i < 2; ++i) shot = editor_->window()->run_pass_and_capture();
    testing::save_if_asked(shot, name);
    return shot;
  }
  /// One pass read back from the window.
  RgbaImage editor_shot() { return editor_->window()->run_pass_and_capture(); }
  bool has_box(const std::string& name) const { return boxes_.count(name) != 0; }
  void forget_boxes() { boxes_.clear(); }
  Box box(const std::string& name) {
    const auto it = boxes_.find(name);
    if (it == boxes_.end()) ADD_FAILURE() << "no item " << name;
    return it == boxes_.end() ? Box{} : it->second;
  }
  /// `passes` ticks, each with a pass of its own, and on until the window has taken the input sent so far.
  void pump(int passes = 3) {
    screen_.sync();
    test::pump_passes(*editor_, passes, std::chrono::microseconds(3000));
  }
  /// Pumps until `done` holds (`seconds` at most: a loaded machine can take seconds for a frame, and
  /// longer for a worker's result); whether it held.
  bool pump_until(const std::function<bool()>& done, double seconds = testing::kPatience) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      usleep(10000);
      pump(1);
    }
    return true;
  }
  void move(float x, float y) { screen_.move(x, y); }
  void away() { screen_.away(); }
  void button(bool down, unsigned int which = 1) { screen_.button(which, down); }
  void type(const std::string& text) {
    for (char c : text) {
      key(static_cast<KeySym>(c), true);
      key(static_cast<KeySym>(c), false);
    }
  }
  /// Ctrl+click on a drag field: the field turns into a text field with its text selected.
  void edit_field(float x, float y) {
    usleep(350000);
    move(x, y);
    key(XK_Control_L, true);
    button(true);
    button(false);
    key(XK_Control_L, false);
    pump(3);
  }
  /// Ctrl+click on a field, then the typed text replaces what it held, and Return.
  void retype(const Box& field, const std::string& text) {
    edit_field(field.cx(), field.cy());
    key(XK_Control_L, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Control_L, false);
    type(text);
    key(XK_Return, true);
    key(XK_Return, false);
    forget_boxes();
    pump(3);
  }
  void key(KeySym sym, bool down) { screen_.key(sym, down); }
  /// Moves to (x, y) in steps of at most 6 points with the button held.
  void glide(float x0, float y0, float x1, float y1) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) / 6)));
    for (int i = 1; i <= steps; ++i) move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  }
  void drag(float x0, float y0, float x1, float y1) {
    usleep(350000);
    move(x0, y0);
    button(true);
    glide(x0, y0, x1, y1);
    button(false);
    pump(3);
  }
  void click(float x, float y) {
    usleep(350000);
    move(x, y);
    button(true);
    button(false);
    pump(3);
  }
  /// Blocks of audio: the engine takes the editor's messages at each block's start. Returns the output.
  std::vector<float> render(int blocks, std::vector<float>* right_out = nullptr) {
    return testing::render_blocks(*plugin_, static_cast<std::size_t>(blocks), {}, 512, right_out);
  }
  void note_on(std::uint8_t key) {
    push_engine_message(*sender_of_state(), engine::msg::PreviewNote{key, true, 0.9f});
  }
  core::EngineMessageSender* sender_of_state() { return messages_; }
  /// The user's Wavetables folder of this window's data folder.
  std::filesystem::path wavetables() const { return appdata_.path() / "Orvendel" / "Wavetables"; }
  void keep_sender(const PanelContext& c) { messages_ = c.messages; }

 private:
  testing::ScopedEnv env_;
  testing::TempDir appdata_;
  std::unique_ptr<core::SynthPlugin> plugin_;
  std::unique_ptr<Editor> editor_;
  framework::DirectParamGestures host_;
  GuiState* state_ = nullptr;
  core::EngineMessageSender* messages_ = nullptr;
  bool observed_ = false;
  std::function<void(GuiState&, const PanelContext&)> before_frame_;

 public:
  /// Runs in every frame's test panel while set.
  std::function<void(GuiContext&, GuiState&, const PanelContext&)> during_frame_;
  /// Whether the Codex panel, and the test panel's slot rows, asked for a frame in the last pass.
  bool codex_asked = false, rows_asked = false;
  /// When set, the Codex panel draws at this time instead of the window's clock (animations).
  std::optional<double> clock;
  /// The pointer shape asked for by the end of the test panel, and by the Codex, in the last pass.
  std::optional<platform::PointerShape> pointer_asked, codex_pointer;

 private:
  std::map<std::string, Box> boxes_;
  bool opened_ = false;
  test::ScreenInput screen_{[this](int passes) { pump(passes); }};
};

/// How much the sound moves from block to block (blocks of 512): the standard deviation of the
/// blocks' zero-crossing counts, which follow the frequency that FM pushes.
float frequency_swing(const std::vector<float>& samples) {
  std::vector<double> counts;
  for (std::size_t i = 0; i + 512 <= samples.size(); i += 512) {
    int crossings = 0;
    for (std::size_t j = 1; j < 512; ++j) crossings += (samples[i + j - 1] < 0) != (samples[i + j] < 0);
    counts.push_back(crossings);
  }
  double mean = 0;
  for (double c : counts) mean += c;
  mean /= static_cast<double>(counts.size());
  double var = 0;
  for (double c : counts) var += (c - mean) * (c - mean);
  return static_cast<float>(std::sqrt(var / static_cast<double>(counts.size())));
}

#define QLR_OPEN_MOD_WINDOW(w, ...) \
  QLR_REQUIRE_X_DISPLAY();          \
  ModWindow w(__VA_ARGS__);         \
  ASSERT_TRUE(w.ok())

TEST(ModWindow, TheLfoHandleDroppedOnAnAmountMakesARouteTheEnginePlaysAndAltDragSetsItsDepth) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  // Oscillator 2 sounds and feeds oscillator 1 by FM with a small amount; a note is held.
  w.before_next_frame([&](GuiState& s, const PanelContext& c) {
    w.keep_sender(c);
    apply_gui_quick_change(s, 1, engine::QuickChange::of_switch(engine::QuickKind::kEnabled, true), *c.messages, false,
                           false);
    apply_gui_quick_change(s, 0, engine::QuickChange::of_float(engine::QuickKind::kModAmount, 0.2f, 1), *c.messages,
                           false, false);
    apply_gui_quick_change(s, 0, engine::QuickChange::of_small(engine::QuickKind::kModMode, 0, 1), *c.messages, false,
                           false);
  });
  w.note_on(60);
  w.render(40);
  const float swing_before = frequency_swing(w.render(200));

  const Box handle = w.box("mod_drag_handle");
  const Box amount = w.box("fm_am_amount_2");
  w.drag(handle.cx(), handle.cy(), amount.cx(), amount.cy());
  const ModRouting expected{.source = 1, .dest = 88, .depth = 0.5f, .enabled = true, .pol = 0};
  EXPECT_EQ(w.state().patch.mod_matrix[0], expected);
  for (std::size_t i = 1; i < MOD_ROUTE_COUNT; ++i) EXPECT_EQ(w.state().patch.mod_matrix[i].source, 0) << i;
  w.render(1);
  EXPECT_EQ(w.plugin().engine().mod_slots[0], expected);
  const float swing_routed = frequency_swing(w.render(200));
  EXPECT_GT(swing_routed, swing_before * 1.5f + 1e-4f) << "before " << swing_before;

  // ⌥ held over the amount: 25 points up give depth 0.70.
  w.key(XK_Alt_L, true);
  w.drag(amount.cx(), amount.cy(), amount.cx(), amount.cy() - 25);
  w.key(XK_Alt_L, false);
  EXPECT_NEAR(w.state().patch.mod_matrix[0].depth, 0.70f, 1e-4f);
  w.render(1);
  EXPECT_NEAR(w.plugin().engine().mod_slots[0].depth, 0.70f, 1e-4f);
  const float swing_deeper = frequency_swing(w.render(200));
  EXPECT_GT(swing_deeper, swing_routed);
  std::printf("frequency swing: %.3f without the route, %.3f at depth 0.5, %.3f at 0.70\n", swing_before, swing_routed,
              swing_deeper);
  // The host saves the route.
  w.pump(3);
  const QuilloraState saved = *w.params().engine_state.read();
  EXPECT_NEAR(saved.mod_matrix[0].depth, 0.70f, 1e-4f);
  EXPECT_EQ(saved.mod_matrix[0].dest, 88);
}

TEST(ModWindow, TheKeyChipHeldOnTheEnv3TabOpensItsPageAndTheReleaseRoutesToItsDepth) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  const Box chip = w.box("KEY");
  const Box tab = w.box("ENV 3");
  usleep(350000);
  w.move(chip.cx(), chip.cy());
  w.button(true);
  w.glide(chip.cx(), chip.cy(), tab.cx(), tab.cy());
  w.pump(2);
  EXPECT_EQ(w.state().mod_page, 5);
  w.button(false);
  w.pump(3);
  bool found = false;
  for (const ModRouting& r : w.state().patch.mod_matrix) {
    if (r.source == 9 && r.dest == 85) found = r.depth == 0.5f && r.enabled;
  }
  EXPECT_TRUE(found);
  // Again: nothing new.
  w.drag(chip.cx(), chip.cy(), tab.cx(), tab.cy());
  int count = 0;
  for (const ModRouting& r : w.state().patch.mod_matrix) count += r.source != 0;
  EXPECT_EQ(count, 1);
}

TEST(ModWindow, TheAttackHandleDraggedRightDoublesTheAttackAndTheNotePeaksLater) {
  QLR_OPEN_MOD_WINDOW(w, "3");
  framework::FloatParam& attack = w.params().env1.attack;
  // A long attack, so that its peak is easy to find in the output.
  attack.set_value(200.0f);
  // The graph moves its handles to the new attack over 0.22 s: wait until they rest.
  for (int i = 0; i < 10; ++i) {
    usleep(60000);
    w.pump(1);
  }
  // The block in which the note first reaches 95 % of its loudest block: the end of the attack.
  const auto peak_block = [&](std::vector<float> out) {
    std::vector<double> rms;
    for (std::size_t i = 0; i + 512 <= out.size(); i += 512) {
      double sum = 0;
      for (std::size_t j = 0; j < 512; ++j) sum += out[i + j] * out[i + j];
      rms.push_back(std::sqrt(sum / 512));
    }
    const double top = *std::max_element(rms.begin(), rms.end());
    std::size_t first = 0;
    while (first < rms.size() && rms[first] < 0.95 * top) ++first;
    return first;
  };
  w.before_next_frame([&](GuiState&, const PanelContext& c) { w.keep_sender(c); });
  w.note_on(60);
  const std::size_t first_peak = peak_block(w.render(60));
  push_engine_message(*w.sender_of_state(), engine::msg::PreviewNote{60, false, 0.0f});
  w.render(200);

  const Box a = w.box("env1_a");
  w.drag(a.cx(), a.cy(), a.cx() + 42, a.cy());
  EXPECT_NEAR(attack.unmodulated_value(), 400.0f, 400.0f * 0.02f);
  w.note_on(60);
  const std::size_t second_peak = peak_block(w.render(80));
  EXPECT_NEAR(static_cast<double>(second_peak), 2.0 * static_cast<double>(first_peak), 2.0);
  std::printf("attack ends in block %zu, then %zu\n", first_peak, second_peak);
}

TEST(ModWindow, NextFromLorenzGivesTheFirstShapeAndTheEngineFollows) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  w.before_next_frame([](GuiState& s, const PanelContext&) { s.patch.lfo_mode[0] = 3; });
  const Box next = w.box("lfo_next");
  w.click(next.cx(), next.cy());
  EXPECT_EQ(w.state().patch.lfo_mode[0], 0);
  EXPECT_EQ(w.params().lfos[0].shape.unmodulated_index(), 0u);
  w.plugin().engine().lfo_modes[0] = 3;
  w.render(1);
  EXPECT_EQ(w.plugin().engine().lfo_modes[0], 0);
}

/// Upward zero crossings per second: for one wave shape this follows the frequency it is played at.
double crossing_rate(const std::vector<float>& samples) {
  int up = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) up += samples[i - 1] < 0 && samples[i] >= 0;
  return up / (static_cast<double>(samples.size()) / 48000.0);
}

/// The oscillator changes waiting in the engine's ring (left there for the engine): (osc, kind, value).
std::vector<std::tuple<std::uint64_t, int, std::uint32_t>> pending_quick_changes(core::SynthPlugin& plugin) {
  std::vector<std::tuple<std::uint64_t, int, std::uint32_t>> out;
  engine::SynthEngine& e = plugin.engine();
  std::vector<engine::EngineMessage> kept;
  engine::EngineMessage m;
  while (e.message_ring->try_pop(m)) {
    if (const auto* q = std::get_if<engine::msg::SetQuick>(&m)) out.emplace_back(q->osc, q->change.kind, q->change.value);
    kept.push_back(std::move(m));
  }
  for (auto& k : kept) e.message_ring->try_push(std::move(k));
  return out;
}

TEST(ModWindow, AThreadDraggedFromOsc2ToOsc1LinksItAtOneToOneAndTheReverseIsRefused) {
  QLR_OPEN_MOD_WINDOW(w, "0", "");
  // Oscillator 2 alone sounds; oscillator 1 plays 300 Hz at key 60 from its own key table.
  w.before_next_frame([&](GuiState& s, const PanelContext& c) {
    w.keep_sender(c);
    apply_gui_quick_change(s, 0, engine::QuickChange::of_switch(engine::QuickKind::kEnabled, false), *c.messages,
                           false, false);
    apply_gui_quick_change(s, 1, engine::QuickChange::of_switch(engine::QuickKind::kEnabled, true), *c.messages, false,
                           false);
    s.patch.tuning[0][60] = 300.0;
    push_engine_message(*c.messages, engine::msg::SetOscTable{0, s.patch.tuning[0]});
  });
  w.note_on(60);
  w.render(20);
  const double own = crossing_rate(w.render(94));
  const Box n1 = w.box("nexus_node_1");
  const Box n2 = w.box("nexus_node_2");
  usleep(350000);
  w.move(n2.cx(), n2.cy());
  w.button(true);
  w.glide(n2.cx(), n2.cy(), n1.cx(), n1.cy());
  EXPECT_EQ(w.codex_pointer, std::optional<platform::PointerShape>(platform::PointerShape::Grabbing))
      << "a thread in the hand shows the closed hand";
  const auto released = std::chrono::steady_clock::now();
  w.button(false);
  w.pump(3);
  const auto since_release = [&] { return std::chrono::steady_clock::now() - released; };
  // The new link's flash runs for 0.8 s, then is gone.
  if (since_release() < std::chrono::milliseconds(600)) {
    EXPECT_EQ(w.state().nexus_flash.value_or(std::make_pair(std::uint8_t{9}, 0.0)).first, 1) << "flash on OSC 2";
  }
  w.pump_until([&] { return !w.state().nexus_flash; });
  EXPECT_FALSE(w.state().nexus_flash.has_value());
  EXPECT_GE(since_release(), std::chrono::milliseconds(800));
  const auto sent = pending_quick_changes(w.plugin());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], std::make_tuple(std::uint64_t{1}, 13, std::uint32_t{0}));
  EXPECT_EQ(std::get<1>(sent[1]), 15);
  EXPECT_EQ(std::get<2>(sent[1]), 1u);
  EXPECT_EQ(sent[2], std::make_tuple(std::uint64_t{1}, 14, std::uint32_t{0}));
  EXPECT_EQ(w.state().working_osc[1].follow.mode, FollowMode::kRatio);
  EXPECT_EQ(w.state().nexus_editor_osc, std::uint8_t{1});
  w.render(20);
  const double linked = crossing_rate(w.render(94));
  EXPECT_NEAR(linked / own, 300.0 / 261.6256, 0.03) << own << " " << linked;

  // 3:2 typed into the link editor: a fifth up.
  w.pump(3);
  const Box num = w.box("link_num");
  w.edit_field(num.cx(), num.cy());
  w.type("3");
  w.key(XK_Return, true);
  w.key(XK_Return, false);
  w.pump(3);
  const Box den = w.box("link_den");
  w.edit_field(den.cx(), den.cy());
  w.type("2");
  w.key(XK_Return, true);
  w.key(XK_Return, false);
  w.pump(3);
  EXPECT_EQ(w.state().working_osc[1].follow.ratio_num, 3u);
  EXPECT_EQ(w.state().working_osc[1].follow.ratio_den, 2u);
  w.render(20);
  const double fifth = crossing_rate(w.render(94));
  EXPECT_NEAR(fifth / own, 450.0 / 261.6256, 0.05) << fifth;
  std::printf("upward crossings per second: %.1f own, %.1f linked 1:1, %.1f at 3:2\n", own, linked, fifth);
  // Escape closes the link editor; the link stays.
  ASSERT_EQ(w.state().nexus_editor_osc, std::uint8_t{1});
  w.key(XK_Escape, true);
  w.key(XK_Escape, false);
  w.pump(2);
  EXPECT_FALSE(w.state().nexus_editor_osc.has_value());
  EXPECT_EQ(w.state().working_osc[1].follow.mode, FollowMode::kRatio);

  // A click on the thread a quarter of the way from OSC 1 plucks it: it swings, selects OSC 2 and comes
  // to rest again. The spring steps at most 1/30 s a frame, so slow frames stretch the swing: a
  // generous deadline.
  const auto resting = [&] { return w.state().nexus_springs[1] == std::make_pair(0.0f, 0.0f); };
  ASSERT_TRUE(w.pump_until(resting, 90.0));
  const Box view = w.box("nexus_view");
  const NexusPoint on_thread = thread_point(
      thread_geometry({n2.cx(), n2.cy()}, {n1.cx(), n1.cy()}, {view.cx(), view.cy()}, 0.0f), 0.25f);
  w.state().drawer_osc = 0;
  w.click(on_thread.x, on_thread.y);
  EXPECT_NE(w.state().nexus_springs[1], std::make_pair(0.0f, 0.0f)) << "plucked";
  EXPECT_EQ(w.state().drawer_osc, 1);
  EXPECT_TRUE(w.pump_until(resting, 90.0)) << "the swing dies out";
  EXPECT_EQ(w.state().working_osc[1].follow.mode, FollowMode::kRatio);

  // OSC 1 dragged onto OSC 2 would close a loop: the preview says so and the release changes nothing.
  w.click(n1.cx() - 60, n1.cy() + 90);  // empty space closes the editor
  w.forget_boxes();
  usleep(350000);
  w.move(n1.cx(), n1.cy());
  w.button(true);
  w.glide(n1.cx(), n1.cy(), n2.cx(), n2.cy());
  w.pump(2);
  EXPECT_TRUE(w.has_box("nexus_loop_refused_2"));
  w.button(false);
  w.pump(3);
  EXPECT_EQ(w.state().working_osc[0].follow.target, -1);
  EXPECT_EQ(w.state().working_osc[0].follow.mode, FollowMode::kNone);
  EXPECT_TRUE(pending_quick_changes(w.plugin()).empty());
}

TEST(ModWindow, StillPagesAskNoFrameAndAnOverlayWithoutRoutesAllocatesNothing) {
  for (const char* page : {"0", "3", "5"}) {
    QLR_OPEN_MOD_WINDOW(w, page);
    int asked = 0;
    for (int i = 0; i < 10; ++i) {
      w.pump(1);
      asked += w.codex_asked;
    }
    EXPECT_EQ(asked, 0) << "Mod page " << page;
  }
  QLR_OPEN_MOD_WINDOW(w, "0", "");
  int asked = 0;
  for (int i = 0; i < 10; ++i) {
    w.pump(1);
    asked += w.codex_asked;
  }
  EXPECT_EQ(asked, 0) << "Razov";
  // The trap counts in this program.
  {
    engine::testing::AllocTrap trap;
    const std::string text(100, 'x');
    EXPECT_GE(trap.counts().allocations, 1u) << text;
  }
  // An overlay on a destination without routes, no source in flight: no allocation.
  engine::testing::TrapCounts counts;
  w.during_frame_ = [&](GuiContext& gui, GuiState& s, const PanelContext& c) {
    Response control;
    control.id = 77;
    control.rect = ImRect(ImVec2(40, 300), ImVec2(140, 316));
    control.hovered = true;
    modulation_overlay(gui, control, 5, ModOverlayShape::knob(0.5f), ModOverlayState{&s, c.messages});  // warm
    engine::testing::AllocTrap trap;
    for (int i = 0; i < 100; ++i) {
      modulation_overlay(gui, control, 5, ModOverlayShape::knob(0.5f), ModOverlayState{&s, c.messages});
      modulation_overlay(gui, control, 48, ModOverlayShape::bar(0.2f), ModOverlayState{&s, c.messages});
    }
    counts = trap.counts();
  };
  w.pump(2);
  w.during_frame_ = nullptr;
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.frees, 0u);
}

/// The pixel at window point (x, y) of a capture (scale 1), as red, green, blue.
std::array<int, 3> rgb_at(const RgbaImage& image, float x, float y) {
  const std::size_t i = (static_cast<std::size_t>(std::lround(y)) * image.width + static_cast<std::size_t>(std::lround(x))) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

/// The brightest pixel of column x within two points of y: a 1-point line drawn there.
std::array<int, 3> line_pixel(const RgbaImage& image, float x, float y) {
  std::array<int, 3> best{};
  for (int dy = -2; dy <= 2; ++dy) {
    const std::array<int, 3> p = rgb_at(image, x, std::floor(y) + static_cast<float>(dy));
    if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
  }
  return best;
}

void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tolerance, const char* what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST(ModWindow, PixelsOfTheOpenTabTheHandleBorderTheGraphAndTheNodeDiscs) {
  QLR_OPEN_MOD_WINDOW(w, "3");
  const Rgba8 env1 = mod_source_colour(7);
  RgbaImage shot = w.capture("env1_page");
  // The open ENV 1 tab: its colour × 0.18 (alpha too) over the panel; the closed ENV 2 tab: black α50.
  const Box tab = w.box("ENV 1");
  const Box closed = w.box("ENV 2");
  const std::array<int, 3> panel = rgb_at(shot, tab.x - 3, tab.cy());
  const Rgba8 fill = linear_multiply(env1, 0.18f);
  const float fa = fill.a / 255.0f;
  expect_near(rgb_at(shot, tab.x + 5, tab.y + 5),
              {int(fill.r + panel[0] * (1 - fa)), int(fill.g + panel[1] * (1 - fa)), int(fill.b + panel[2] * (1 - fa))}, 8,
              "open tab");
  const std::array<int, 3> shut = rgb_at(shot, closed.x + 5, closed.y + 5);
  for (int c = 0; c < 3; ++c) EXPECT_LE(shut[c], panel[c]) << "closed tab darkens";
  // The graph: black α80 over the panel.
  const Box graph = w.box("env1_graph");
  const std::array<int, 3> bg = rgb_at(shot, graph.x + 2.5f, graph.y + 2.5f);
  const std::array<int, 3> outside = rgb_at(shot, graph.x - 3, graph.y + 2.5f);
  expect_near(bg, {int(outside[0] * (1 - 80 / 255.0f)), int(outside[1] * (1 - 80 / 255.0f)), int(outside[2] * (1 - 80 / 255.0f))},
              3, "graph background");
  // The handle's border: c × 0.55 idle, c when hovered.
  const Box handle = w.box("mod_drag_handle");
  const std::array<int, 3> idle = line_pixel(shot, handle.cx(), handle.y);
  w.move(handle.cx(), handle.cy());
  w.pump(3);
  shot = w.capture("env1_handle_hovered");
  const std::array<int, 3> hot = line_pixel(shot, handle.cx(), handle.y);
  expect_near(hot, {env1.r, env1.g, env1.b}, 12, "hovered border");
  EXPECT_LT(idle[0] + idle[1] + idle[2], hot[0] + hot[1] + hot[2] - 60) << "idle border is dimmer";
  std::printf("open tab %d,%d,%d; graph %d,%d,%d; border idle %d,%d,%d hovered %d,%d,%d\n",
              rgb_at(shot, tab.x + 5, tab.y + 5)[0], rgb_at(shot, tab.x + 5, tab.y + 5)[1], rgb_at(shot, tab.x + 5, tab.y + 5)[2],
              bg[0], bg[1], bg[2], idle[0], idle[1], idle[2], hot[0], hot[1], hot[2]);
}

TEST(ModWindow, ATypedAmountThatIsNotANumberIsRefused) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  const Box amount = w.box("fm_am_amount_2");
  const auto type_into = [&](const std::string& text) {
    w.edit_field(amount.cx(), amount.cy());
    w.type(text);
    w.key(XK_Return, true);
    w.key(XK_Return, false);
    w.pump(3);
  };
  type_into("0.4");
  EXPECT_FLOAT_EQ(w.state().working_osc[0].osc_mod_amount[1], 0.4f);
  pending_quick_changes(w.plugin());
  w.render(1);
  for (const char* bad : {"nan", "inf"}) {
    type_into(bad);
    EXPECT_FLOAT_EQ(w.state().working_osc[0].osc_mod_amount[1], 0.4f) << bad;
    EXPECT_TRUE(pending_quick_changes(w.plugin()).empty()) << bad;
  }
  w.pump(3);
  EXPECT_FLOAT_EQ(w.params().engine_state.read()->quick[0].osc_mod_amount[1], 0.4f);
}

TEST(ModWindow, PixelsOfTheNodeDiscs) {
  QLR_OPEN_MOD_WINDOW(w, "0", "");
  const RgbaImage shot = w.capture("razov_page");
  const Rgba8 disc = palette_colour(3);
  for (int i = 1; i <= 4; ++i) {
    const Box node = w.box("nexus_node_" + std::to_string(i));
    // Inside the disc, clear of its texts.
    expect_near(rgb_at(shot, node.cx() + 12, node.cy() + 8), {disc.r, disc.g, disc.b}, 2, "node disc");
  }
}

TEST(ModWindow, TheWaveBrowserSearchesItsFoldersAndPacksAndALibraryWavePlaysInTheLfo) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  testing::write_file(w.wavetables() / "Pads" / "Glass.wav", testing::wav_bytes(4096));
  testing::write_file(w.wavetables() / "Pads" / "Grain.wav", testing::wav_bytes(2048, 900));
  // An installed package's wave, as its listing gives it.
  const std::filesystem::path bell = w.wavetables().parent_path() / "pack" / "Bell.wav";
  testing::write_file(bell, testing::wav_bytes(2048, -400));
  // The listing is made again whenever the library is forgotten (a new sound forgets it).
  const auto packs = std::make_shared<std::vector<WavePackListing>>(
      std::vector<WavePackListing>{{"test.bells", "Bells", {PackWave{"Bell", bell, "Bell.wav"}}}});
  w.before_next_frame([&](GuiState& s, const PanelContext&) { forget_wave_library(s); });
  w.during_frame_ = [&](GuiContext&, GuiState& s, const PanelContext&) {
    if (!s.pack_wave_listing || s.pack_wave_listing->empty()) s.pack_wave_listing = packs;
  };
  const auto open_browser = [&] {
    w.forget_boxes();
    w.pump(2);
    // The library is listed by a worker; the browser shows it once a frame has taken it.
    w.pump_until([&] { return wave_library_ready(w.state()); });
    const Box button = w.box("lfo_wave_button");
    w.click(button.cx(), button.cy());
    w.pump(2);
  };
  const auto wait_for_mode = [&](std::uint8_t mode) {
    return w.pump_until([&] { return w.state().patch.lfo_mode[0] == mode; });
  };
  const auto wait_for_wave = [&](const char* name) {
    w.pump_until([&] { return w.state().patch.lfo_wavetable_names[0] == std::optional<std::string>(name); });
  };

  // The popup: the search row, the fixed entries, the user's folder and the package, folded.
  open_browser();
  ASSERT_TRUE(w.has_box("wave_search"));
  EXPECT_TRUE(w.has_box("SINE") && w.has_box("LORENZ") && w.has_box("Pads") && w.has_box("\u27e1 Bells"));
  EXPECT_FALSE(w.has_box("Glass")) << "folders start folded";
  // "gla" keeps only the matching wave, its folder forced open.
  const Box search = w.box("wave_search");
  w.click(search.cx(), search.cy());
  w.type("gla");
  w.forget_boxes();
  w.pump(3);
  EXPECT_EQ(w.state().wave_search, "gla");
  EXPECT_TRUE(w.has_box("Glass"));
  EXPECT_FALSE(w.has_box("Grain") || w.has_box("SINE") || w.has_box("Bell"));
  w.capture("lfo_browser_search");
  const Box clear = w.box("wave_search_clear");
  w.click(clear.cx(), clear.cy());
  w.forget_boxes();
  w.pump(3);
  EXPECT_TRUE(w.state().wave_search.empty());
  EXPECT_FALSE(w.has_box("Glass")) << "the user's folded state comes back";

  // The folder opened by a click, its wave chosen: the popup closes, the worker loads it, and the LFO
  // plays it in the engine.
  const Box pads = w.box("Pads");
  w.click(pads.cx(), pads.cy());
  w.pump(2);
  const Box glass = w.box("Glass");
  w.click(glass.cx(), glass.cy());
  w.forget_boxes();
  w.pump(2);
  EXPECT_FALSE(w.has_box("wave_search")) << "a choice closes the popup";
  ASSERT_TRUE(wait_for_mode(4));
  EXPECT_EQ(w.state().patch.lfo_wavetable_names[0], std::optional<std::string>("Glass"));
  EXPECT_EQ(w.state().patch.lfo_wavetable_paths[0], std::optional<std::string>("Pads/Glass.wav"));
  w.render(1);
  EXPECT_EQ(w.plugin().engine().lfo_modes[0], 4);
  EXPECT_TRUE(w.plugin().engine().lfo_banks[0]);

  // The package's wave keeps its package reference.
  open_browser();
  const Box pack = w.box("\u27e1 Bells");
  w.click(pack.cx(), pack.cy());
  w.pump(2);
  const Box bell_row = w.box("Bell");
  w.click(bell_row.cx(), bell_row.cy());
  wait_for_wave("Bell");
  EXPECT_EQ(w.state().patch.lfo_wavetable_paths[0], std::optional<std::string>("pack:test.bells/Bell.wav"));

  // The arrows step through the list in browser order: back from Bell is Grain, then Glass, then
  // LORENZ, the last entry before the library.
  const Box prev = w.box("lfo_prev");
  w.click(prev.cx(), prev.cy());
  wait_for_wave("Grain");
  EXPECT_EQ(w.state().patch.lfo_wavetable_paths[0], std::optional<std::string>("Pads/Grain.wav"));
  w.click(prev.cx(), prev.cy());
  wait_for_wave("Glass");
  w.click(prev.cx(), prev.cy());
  EXPECT_EQ(w.state().patch.lfo_mode[0], 3) << "LORENZ comes before the library";
  // The saved sound keeps the mode and the last loaded wave.
  w.pump(3);
  EXPECT_EQ(w.params().engine_state.read()->lfo_mode[0], 3);
  EXPECT_EQ(w.params().engine_state.read()->lfo_wavetable_names[0], std::optional<std::string>("Glass"));
  w.during_frame_ = nullptr;
}

/// The SetModRoutes tables waiting in the engine's ring (left there for the engine).
int pending_route_tables(core::SynthPlugin& plugin) {
  int count = 0;
  engine::SynthEngine& e = plugin.engine();
  std::vector<engine::EngineMessage> kept;
  engine::EngineMessage m;
  while (e.message_ring->try_pop(m)) {
    count += std::holds_alternative<engine::msg::SetModRoutes>(m);
    kept.push_back(std::move(m));
  }
  for (auto& k : kept) e.message_ring->try_push(std::move(k));
  return count;
}

TEST(ModWindow, TooltipRoutesMenuContextMenuCursorAndDisconnectAllUnderRealInput) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  // LFO 1 and LFO 2 both reach oscillator 1's FM/AM amount from oscillator 2.
  w.before_next_frame([&](GuiState& s, const PanelContext& c) {
    add_route(s, c.messages, 1, 88);
    add_route(s, c.messages, 2, 88);
  });
  w.render(1);
  ASSERT_EQ(w.plugin().engine().mod_slots[1].source, 2);
  const Box amount = w.box("fm_am_amount_2");
  const std::string title = "text:Modulation \u00b7 " + mod_dest_name(88);

  // Hovered without ⌥: the tooltip lists both routes; the toolkit's own pointer.
  usleep(350000);
  w.move(amount.cx(), amount.cy());
  w.forget_boxes();
  w.pump(2);
  EXPECT_TRUE(w.has_box("tooltip:Modulated by: LFO 1 (+0.50), LFO 2 (+0.50) \u2014 Alt+drag for depth and sign, "
                        "right-click to manage"));
  EXPECT_FALSE(w.pointer_asked.has_value());

  // A right-click opens the routes menu as a context menu; a click outside closes it.
  w.button(true, 3);
  w.button(false, 3);
  w.forget_boxes();
  w.pump(3);
  EXPECT_TRUE(w.has_box(title));
  EXPECT_TRUE(w.has_box("Disconnect all"));
  w.click(amount.cx(), amount.cy() + 200);
  w.forget_boxes();
  w.pump(2);
  EXPECT_FALSE(w.has_box(title));

  // ⌥ held over the control: the vertical-resize pointer, no tooltip, and a click (no drag) opens the
  // routes popup instead of editing the amount.
  const float before = w.state().working_osc[0].osc_mod_amount[1];
  w.key(XK_Alt_L, true);
  usleep(350000);
  w.move(amount.cx(), amount.cy());
  w.forget_boxes();
  w.pump(2);
  EXPECT_EQ(w.pointer_asked, std::optional<platform::PointerShape>(platform::PointerShape::ResizeNS));
  EXPECT_FALSE(w.has_box("tooltip:Modulated by: LFO 1 (+0.50), LFO 2 (+0.50) \u2014 Alt+drag for depth and sign, "
                         "right-click to manage"));
  w.button(true);
  w.button(false);
  w.forget_boxes();
  w.pump(3);
  ASSERT_TRUE(w.has_box(title));
  EXPECT_EQ(w.state().working_osc[0].osc_mod_amount[1], before);
  EXPECT_EQ(pending_route_tables(w.plugin()), 0) << "opening the menu edits nothing";
  // "Disconnect all" frees both slots with one table sent; the engine follows.
  const Box all = w.box("Disconnect all");
  w.click(all.cx(), all.cy());
  w.key(XK_Alt_L, false);
  EXPECT_EQ(w.state().patch.mod_matrix[0].source, 0);
  EXPECT_EQ(w.state().patch.mod_matrix[1].source, 0);
  EXPECT_EQ(pending_route_tables(w.plugin()), 1);
  w.render(1);
  EXPECT_EQ(w.plugin().engine().mod_slots[0].source, 0);
  EXPECT_EQ(w.plugin().engine().mod_slots[1].source, 0);
  w.forget_boxes();
  w.pump(2);
  EXPECT_FALSE(w.has_box(title)) << "the menu closed with its last route";

  // The source handle shows the grab pointer while hovered.
  const Box handle = w.box("mod_drag_handle");
  usleep(350000);
  w.move(handle.cx(), handle.cy());
  w.pump(2);
  EXPECT_EQ(w.codex_pointer, std::optional<platform::PointerShape>(platform::PointerShape::Grab));
}

TEST(ModWindow, TheBinauralPageSplitsTheOscillatorIntoAnLeftRightPairAndRemovesTheSplit) {
  QLR_OPEN_MOD_WINDOW(w, "0", "");
  w.before_next_frame([&](GuiState&, const PanelContext& c) { w.keep_sender(c); });
  w.note_on(69);
  w.render(20);
  // How far apart the two ears play, from one second of upward zero crossings.
  const auto ear_gap = [&] {
    std::vector<float> right;
    const std::vector<float> left = w.render(94, &right);
    return engine::testing::measure_frequency(right, 48000.0) - engine::testing::measure_frequency(left, 48000.0);
  };
  EXPECT_NEAR(ear_gap(), 0.0, 0.05);

  const Box enable = w.box("binaural_enable");
  w.click(enable.cx(), enable.cy());
  EXPECT_EQ(w.state().working_osc[0].follow.mode, FollowMode::kBwe);
  w.forget_boxes();
  w.pump(2);
  EXPECT_TRUE(w.has_box("text:OSC 1 splits its own frequency into an L/R pair."));
  // Δf typed into the slider: 6 Hz between the ears; the engine plays it.
  const auto type_delta = [&](const std::string& text) { w.retype(w.box("binaural_delta"), text); };
  type_delta("6");
  EXPECT_FLOAT_EQ(w.state().working_osc[0].follow.bwe_delta_hz, 6.0f);
  EXPECT_TRUE(w.has_box("text:6.00 Hz"));
  EXPECT_FALSE(w.has_box("text:Schumann resonance \u00b7 7.83 Hz \u2014 theta beating for entrainment."));
  w.render(10);
  const double split = ear_gap();
  EXPECT_NEAR(std::fabs(split), 6.0, 0.1) << split;
  // Near 7.83 Hz the page names the Schumann resonance; a typed 50 stops at the slider's 30 Hz.
  type_delta("7.6");
  EXPECT_TRUE(w.has_box("text:Schumann resonance \u00b7 7.83 Hz \u2014 theta beating for entrainment."));
  type_delta("50");
  EXPECT_FLOAT_EQ(w.state().working_osc[0].follow.bwe_delta_hz, 30.0f);
  // The ✕: its hover text, then the split is gone and both ears play one frequency again.
  const Box remove = w.box("binaural_remove");
  usleep(350000);
  w.move(remove.cx(), remove.cy());
  w.forget_boxes();
  w.pump(2);
  EXPECT_TRUE(w.has_box("tooltip:Remove the binaural split from this oscillator"));
  w.click(remove.cx(), remove.cy());
  EXPECT_EQ(w.state().working_osc[0].follow.mode, FollowMode::kNone);
  EXPECT_EQ(w.state().working_osc[0].follow.target, -1);
  w.render(10);
  EXPECT_NEAR(ear_gap(), 0.0, 0.05);
  std::printf("ears apart: %.2f Hz with a 6 Hz split\n", split);
}

TEST(ModWindow, ACarriedSourceOutlinesEveryTargetAndADropOnNothingRoutesNothing) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  const Box handle = w.box("mod_drag_handle");
  const Box hovered = w.box("fm_am_amount_2");
  const Box other = w.box("fm_am_amount_3");
  // The outline runs 2 points outside each target's top edge.
  const auto edge = [](const RgbaImage& shot, const Box& b) { return line_pixel(shot, b.cx(), b.y - 2); };
  const auto sum = [](std::array<int, 3> p) { return p[0] + p[1] + p[2]; };
  RgbaImage shot = w.capture("drop_idle");
  const std::array<int, 3> idle_hovered = edge(shot, hovered), idle_other = edge(shot, other);

  // Carried over one amount: that one shows the yellow outline, the other a faint pulse; frames keep coming.
  usleep(350000);
  w.move(handle.cx(), handle.cy());
  w.button(true);
  w.glide(handle.cx(), handle.cy(), hovered.cx(), hovered.cy());
  w.pump(3);
  shot = w.capture("drop_carried");
  const Rgba8 yellow = palette_colour(10);
  expect_near(edge(shot, hovered), {yellow.r, yellow.g, yellow.b}, 40, "outline under the pointer");
  const std::array<int, 3> pulse = edge(shot, other);
  EXPECT_GT(sum(pulse), sum(idle_other) + 6) << "every other target pulses";
  EXPECT_LT(sum(pulse), sum(edge(shot, hovered)) - 120) << "dimmer than the one under the pointer";
  EXPECT_TRUE(w.rows_asked) << "the pulse asks for frames";

  // Released over empty space: no route, and the outlines are gone.
  w.glide(hovered.cx(), hovered.cy(), hovered.cx(), hovered.cy() + 160);
  w.button(false);
  w.pump(3);
  for (std::size_t i = 0; i < MOD_ROUTE_COUNT; ++i) EXPECT_EQ(w.state().patch.mod_matrix[i].source, 0) << i;
  w.away();
  shot = w.capture("drop_after");
  EXPECT_FALSE(w.rows_asked) << "nothing moves once the source is dropped";
  expect_near(edge(shot, hovered), idle_hovered, 3, "no outline after the release");
  expect_near(edge(shot, other), idle_other, 3, "no pulse after the release");
  std::printf("edge idle %d,%d,%d; pulse %d,%d,%d\n", idle_other[0], idle_other[1], idle_other[2], pulse[0], pulse[1],
              pulse[2]);
}

TEST(ModWindow, AnEnvelopePageSwitchedOffTakesNoDragUntilItsSwitchIsOn) {
  QLR_OPEN_MOD_WINDOW(w, "4");
  ModEnvParams& env2 = w.params().mod_envs[0];
  env2.on.set_value(false);
  env2.attack.set_value(200.0f);
  // The graph moves its handles to the new attack over 0.22 s: wait until they rest.
  for (int i = 0; i < 10; ++i) {
    usleep(60000);
    w.pump(1);
  }
  const Box a = w.box("env2_a");
  w.drag(a.cx(), a.cy(), a.cx() + 42, a.cy());
  EXPECT_FLOAT_EQ(env2.attack.unmodulated_value(), 200.0f) << "a switched-off page is inert";
  const Box power = w.box("page_power");
  w.click(power.cx(), power.cy());
  EXPECT_TRUE(env2.on.unmodulated_value());
  w.drag(a.cx(), a.cy(), a.cx() + 42, a.cy());
  EXPECT_NEAR(env2.attack.unmodulated_value(), 400.0f, 400.0f * 0.02f);
}

TEST(ModWindow, TheEnvelopeGraphGlidesToAHostChangeButFollowsADragAtOnce) {
  QLR_OPEN_MOD_WINDOW(w, "3");
  framework::FloatParam& attack = w.params().env1.attack;
  const auto rest = [&] {
    for (int i = 0; i < 10; ++i) {
      usleep(60000);
      w.pump(1);
    }
  };
  attack.set_value(200.0f);
  rest();
  const float from = w.box("env1_a").cx();
  // The host moves the attack: the handle glides there over 0.22 s.
  attack.set_value(800.0f);
  const auto changed = std::chrono::steady_clock::now();
  w.pump(1);
  const float early = w.box("env1_a").cx();
  const bool measured_early = std::chrono::steady_clock::now() - changed < std::chrono::milliseconds(100);
  rest();
  const float to = w.box("env1_a").cx();
  EXPECT_GT(to, from + 10);
  if (measured_early) {
    EXPECT_LT(early, to - 2) << "still on its way";
  }
  // Dragged, it sits where the attack puts it with the button still held: no glide behind the pointer.
  usleep(350000);
  w.move(to, w.box("env1_a").cy());
  w.button(true);
  w.glide(to, w.box("env1_a").cy(), to + 30, w.box("env1_a").cy());
  w.pump(2);
  const float held = w.box("env1_a").cx();
  rest();
  const float settled = w.box("env1_a").cx();
  w.button(false);
  w.pump(2);
  EXPECT_GT(attack.unmodulated_value(), 1000.0f);
  EXPECT_NEAR(held, settled, 0.5f);
  std::printf("attack handle: %.1f, %.1f a pass after the host's change, %.1f at rest; dragged %.1f, %.1f\n", from,
              early, to, held, settled);
}

}  // namespace
}  // namespace qlr

namespace qlr {
namespace {

/// The row of column x within [y0, y1] whose pixel is closest to colour c: where a line of that colour
/// crosses the column.
float line_row(const RgbaImage& shot, float x, float y0, float y1, Rgba8 c) {
  float best_y = -1;
  int best = 1 << 30;
  for (float y = std::ceil(y0); y <= y1; y += 1) {
    const std::array<int, 3> p = rgb_at(shot, x, y);
    const int d = std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b);
    if (d < best) {
      best = d;
      best_y = y;
    }
  }
  return best_y;
}

TEST(ModWindow, TheLfoPreviewMorphsToTheNextShapeInAQuarterOfASecond) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  // The Codex draws on the test's clock from here: the morph is sampled at chosen moments.
  const double start = 50.0;
  w.clock = start;
  w.pump(3);
  ASSERT_EQ(w.params().lfos[0].shape.unmodulated_index(), 0u);
  const Box next = w.box("lfo_next");
  w.click(next.cx(), next.cy());
  ASSERT_EQ(w.params().lfos[0].shape.unmodulated_index(), 1u) << "SINE to TRIANGLE";
  w.away();
  const Box graph = w.box("lfo_graph");
  const Rgba8 colour = mod_source_colour(1);
  const float yc = graph.cy(), amp = graph.h / 2 - 5;
  const auto column = [&](float t) { return graph.x + 3 + t * (graph.w - 6); };
  // A quarter of the way the sine is at its top and the triangle at the middle; three quarters, at its
  // bottom and the middle: the drawing passes through the blends in between.
  for (const double s : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    w.clock = start + 0.25 * s + (s == 1.0 ? 1e-3 : 0.0);
    const RgbaImage shot = w.editor_shot();
    testing::save_if_asked(shot, "lfo_morph_" + std::to_string(static_cast<int>(s * 100)));
    const float v = static_cast<float>(1.0 - s);
    EXPECT_NEAR(line_row(shot, column(0.25f), graph.y + 1, graph.y + graph.h - 2, colour), yc - v * amp, 1.5)
        << "a quarter, morph " << s;
    EXPECT_NEAR(line_row(shot, column(0.75f), graph.y + 1, graph.y + graph.h - 2, colour), yc + v * amp, 1.5)
        << "three quarters, morph " << s;
    EXPECT_EQ(w.codex_asked, s < 1.0) << "frames while the shape morphs, at " << s;
  }
  w.clock = start + 1.0;
  w.pump(3);
  EXPECT_FALSE(w.codex_asked) << "at rest on the triangle";
}

TEST(ModWindow, BeadsRunAlongALinkFromTheLeaderToTheFollower) {
  QLR_OPEN_MOD_WINDOW(w, "0", "");
  const double start = 200.0;
  w.clock = start;
  w.pump(2);
  const Box n1 = w.box("nexus_node_1"), n2 = w.box("nexus_node_2"), view = w.box("nexus_view");
  usleep(350000);
  w.move(n2.cx(), n2.cy());
  w.button(true);
  w.glide(n2.cx(), n2.cy(), n1.cx(), n1.cy());
  w.button(false);
  w.pump(3);
  ASSERT_EQ(w.state().working_osc[1].follow.mode, FollowMode::kRatio);
  w.key(XK_Escape, true);
  w.key(XK_Escape, false);
  w.away();
  // OSC 2 follows OSC 1: the thread runs from OSC 1's rim to OSC 2's, at rest.
  const ThreadGeometry g = thread_geometry({n2.cx(), n2.cy()}, {n1.cx(), n1.cy()}, {view.cx(), view.cy()}, 0.0f);
  // The light in a 5 × 5 block round the thread point t.
  const auto light_at = [&](const RgbaImage& shot, float t) {
    const NexusPoint p = thread_point(g, t);
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const std::array<int, 3> c = rgb_at(shot, p.x + static_cast<float>(dx), p.y + static_cast<float>(dy));
        sum += c[0] + c[1] + c[2];
      }
    return sum;
  };
  // At 0.22 T = k + 0.15 the first bead is 0.15 of the way from OSC 1, the others a third and two thirds
  // further on (under the medallion and past the arrowhead's base); 0.15 / 0.22 s later it is at 0.30.
  // Both places are clear of the medallion and the arrowhead.
  const double lap = 1 / 0.22;
  const double first = (std::floor(start * 0.22) + 2.15) * lap, later = first + 0.15 * lap;
  w.clock = first;
  const RgbaImage at_first = w.editor_shot();
  testing::save_if_asked(at_first, "razov_beads");
  w.clock = later;
  const RgbaImage at_later = w.editor_shot();
  EXPECT_TRUE(w.codex_asked) << "a link asks for frames: its beads travel";
  EXPECT_GT(light_at(at_first, 0.15f), light_at(at_later, 0.15f) + 600) << "the bead at 0.15, then gone on";
  EXPECT_GT(light_at(at_later, 0.30f), light_at(at_first, 0.30f) + 600) << "the bead arrived at 0.30";
  // The bead's own colour: palette slot 5 at sin(0.3 pi) + 0.35, a little over the colour itself.
  const Rgba8 bead = linear_multiply(palette_colour(5), std::sin(std::numbers::pi_v<float> * 0.3f) + 0.35f);
  const NexusPoint q = thread_point(g, 0.30f);
  expect_near(rgb_at(at_later, q.x, q.y), {bead.r, bead.g, bead.b}, 45, "bead colour");
  std::printf("light at 0.15: %d with the bead, %d without; at 0.30: %d with, %d without\n", light_at(at_first, 0.15f),
              light_at(at_later, 0.15f), light_at(at_later, 0.30f), light_at(at_first, 0.30f));
}

TEST(ModWindow, ACarriedSourceRestingOnBibliothecaLeavesTheTabShutWhileRazovOpens) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  const Box handle = w.box("mod_drag_handle");
  const Box library = w.box("codex_tab:Bibliotheca");
  const Box razov = w.box("codex_tab:Razov");
  usleep(350000);
  w.move(handle.cx(), handle.cy());
  w.button(true);
  w.glide(handle.cx(), handle.cy(), library.cx(), library.cy());
  // Rests there well past the quarter second that opens a tab that takes sources, by the clock.
  const auto arrived = std::chrono::steady_clock::now();
  int passes = 0;
  while (std::chrono::steady_clock::now() - arrived < std::chrono::milliseconds(900) || passes < 10) {
    w.pump(1);
    ++passes;
  }
  EXPECT_EQ(w.state().codex_tab, 2) << "Bibliotheca takes no source and stays shut";
  // The same carry onto Razov opens it.
  w.glide(library.cx(), library.cy(), razov.cx(), razov.cy());
  w.pump_until([&] { return w.state().codex_tab == 0; });
  EXPECT_EQ(w.state().codex_tab, 0) << "Razov opens under the carried source";
  w.glide(razov.cx(), razov.cy(), razov.cx(), razov.cy() - 18);
  w.button(false);
  w.pump(3);
  for (std::size_t i = 0; i < MOD_ROUTE_COUNT; ++i) EXPECT_EQ(w.state().patch.mod_matrix[i].source, 0) << i;
}

TEST(ModWindow, TypedDepthsConstantsAndBeatsThatAreNotNumbersAreRefused) {
  QLR_OPEN_MOD_WINDOW(w, "0");
  w.before_next_frame([&](GuiState& s, const PanelContext& c) {
    w.keep_sender(c);
    add_route(s, c.messages, 1, 88);
  });
  w.render(1);
  const auto type_into = [&](const std::string& name, const std::string& text) { w.retype(w.box(name), text); };
  // The route's depth in LFO 1's connections.
  type_into("route_depth", "0.3");
  EXPECT_FLOAT_EQ(w.state().patch.mod_matrix[0].depth, 0.3f);
  w.render(1);
  EXPECT_FLOAT_EQ(w.plugin().engine().mod_slots[0].depth, 0.3f);
  for (const char* bad : {"nan", "inf"}) {
    type_into("route_depth", bad);
    EXPECT_FLOAT_EQ(w.state().patch.mod_matrix[0].depth, 0.3f) << bad;
    EXPECT_EQ(pending_route_tables(w.plugin()), 0) << bad;
  }

  // The link editor of OSC 2 beating against OSC 1: Δf is held to 0.5..30 Hz and a typed "nan" is
  // refused; then its Math constant refuses one too.
  const Box razov = w.box("codex_tab:Razov");
  w.click(razov.cx(), razov.cy());
  w.before_next_frame([&](GuiState& s, const PanelContext& c) {
    apply_gui_quick_change(s, 1, engine::QuickChange::of_int(engine::QuickKind::kFollowTarget, 0), *c.messages, false,
                           false);
    apply_gui_quick_change(s, 1, engine::QuickChange::of_small(engine::QuickKind::kFollowMode, 3), *c.messages, false,
                           false);
    s.nexus_editor_osc = 1;
  });
  w.pump(3);
  pending_quick_changes(w.plugin());
  w.render(1);
  ASSERT_TRUE(w.has_box("link_delta"));
  type_into("link_delta", "100");
  EXPECT_FLOAT_EQ(w.state().working_osc[1].follow.bwe_delta_hz, 30.0f);
  type_into("link_delta", "-4");
  EXPECT_FLOAT_EQ(w.state().working_osc[1].follow.bwe_delta_hz, 0.5f);
  w.render(1);
  type_into("link_delta", "nan");
  EXPECT_FLOAT_EQ(w.state().working_osc[1].follow.bwe_delta_hz, 0.5f);
  EXPECT_TRUE(pending_quick_changes(w.plugin()).empty());
  const Box math = w.box("Math");
  w.click(math.cx(), math.cy());
  ASSERT_EQ(w.state().working_osc[1].follow.mode, FollowMode::kMath);
  type_into("link_constant", "7");
  EXPECT_DOUBLE_EQ(w.state().working_osc[1].follow.math_constant, 7.0);
  w.render(1);
  type_into("link_constant", "nan");
  EXPECT_DOUBLE_EQ(w.state().working_osc[1].follow.math_constant, 7.0);
  EXPECT_TRUE(pending_quick_changes(w.plugin()).empty());
  w.pump(3);
  EXPECT_DOUBLE_EQ(w.params().engine_state.read()->quick[1].follow.math_constant, 7.0) << "the saved sound";
}

}  // namespace
}  // namespace qlr
