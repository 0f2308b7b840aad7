#pragma once
// A real editor window over a plug-in object showing the Tabulæ tab, with a throwaway Scales folder,
// driven by real pointer and key events through the X server (XTest); the page's named parts are
// collected every frame. Shared by the tuning pages' window tests.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <variant>

#include "core/engine_messages.hpp"
#include "core/synth_plugin.hpp"
#include "engine/harness.hpp"
#include "engine/synth_engine.hpp"
#include "files/temp_env.hpp"
#include "framework/params/saved_state.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "files/workers/file_workers.hpp"
#include "gui/tuning/export_dialogs.hpp"
#include "gui/tuning/key_pickers.hpp"
#include "gui/tuning/live_tables.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"
#include "gui/screenshot.hpp"
#include "gui/slow_frames.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::testing {


namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


inline Rgba8 pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline int distance(Rgba8 a, Rgba8 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

/// How close the rectangle's nearest pixel comes to the colour (largest channel difference).
inline int closest(const RgbaImage& image, const ImRect& r, Rgba8 colour) {
  int best = 255;
  for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y) {
    for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x) {
      best = std::min(best, distance(pixel(image, x, y), colour));
    }
  }
  return best;
}

/// The blue-to-red ratio of the rectangle's brightest pixel: the two golds of captions differ in it
/// (slot 5 0.61, slot 4 0.45), however faint the smoothed text is.
inline double brightest_blue_to_red(const RgbaImage& image, const ImRect& r) {
  Rgba8 best{};
  for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y) {
    for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x) {
      const Rgba8 p = pixel(image, x, y);
      if (p.r + p.g + p.b > best.r + best.g + best.b) best = p;
    }
  }
  return best.r == 0 ? 0.0 : static_cast<double>(best.b) / best.r;
}

/// Pointer and keys through the X server's test extension.
class Hands {
 public:
  explicit Hands(uint64_t window) : display_(XOpenDisplay(nullptr)), window_(window) {}
  ~Hands() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  void focus() {
    XSetInputFocus(display_, static_cast<Window>(window_), RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  void move(ImVec2 p) {
    XWarpPointer(display_, 0, static_cast<Window>(window_), 0, 0, 0, 0, static_cast<int>(p.x), static_cast<int>(p.y));
    XSync(display_, False);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(display_, b, down ? True : False, 0);
    XSync(display_, False);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, 0);
    XSync(display_, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }

 private:
  Display* display_;
  uint64_t window_;
};

/// An editor over a plug-in object showing the Tabulæ tab, with a throwaway Scales folder; the page's
/// named parts are collected every frame.
struct TabulaeFixture {
  testing::ScopedEnv env;
  testing::TempDir appdata;
  fs::path scales;
  std::unique_ptr<core::SynthPlugin> plugin;
  std::unique_ptr<Editor> editor;
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  std::map<std::string, ImRect> items;
  std::unique_ptr<Hands> hands;
  /// Shows the QUICK/META header's key line and key selector (META editing) instead of the tab.
  bool header = false;

  TabulaeFixture() {
    env.set("QLR2_GPU_BACKEND", "none");
    env.set("APPDATA", appdata.path().string());
    scales = appdata.path() / "Orvendel" / "Scales";
    fs::create_directories(scales);
    // As users bring them: CRLF, a blank description, tabs, comments after degrees, "!" among degrees.
    std::ofstream(scales / "just major.scl", std::ios::binary)
        << "! from an archive\r\n\r\n 12\r\n!\r\n 16/15\t! semitone\r\n 9/8\r\n 6/5 minor third\r\n! among\r\n"
           " 5/4\r\n 4/3\r\n 45/32\r\n 3/2\r\n 8/5\r\n 5/3\r\n 16/9\r\n 15/8\r\n 2/1\r\n";
    std::ofstream(scales / "broken.scl") << "broken\nnot a count\n";
    plugin = core::plugin_default();
    files::Prefs prefs;
    prefs.first_run_done = prefs.update_notice_shown = true;
    prefs.update_check = false;
    CodexPages pages;
    pages[4] = [this](GuiContext& gui, GuiState& s, const PanelContext& context, ImRect region) {
      state = &s;
      items.clear();
      gui.set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
        items[std::string(name)] = ImRect(x, y, x + w, y + h);
      });
      if (header) {
        ImGui::SetCursorScreenPos(region.Min);
        edit_key_line(gui, s.patch.custom_keys, s.selected_key);
        key_selector(gui, s, false, true);
        return;
      }
      tabulae_tab(gui, s, context, region);
    };
    GuiState gs = gui_state_from(process_env, prefs);
    gs.codex_tab = 4;
    editor = plugin_editor(*plugin, chrome_shell_panels(std::move(pages)), std::move(gs));
    core::InitContext ctx;
    plugin->plugin_initialize(core::AudioLayout{}, core::BufferConfig{48000.0f, true}, ctx);
  }

  bool open() {
    if (!editor->open(0, host).ok()) return false;
    hands = std::make_unique<Hands>(editor->window()->native().native_id());
    hands->focus();
    run();
    if (has("BIBLIOTHECA TABVLARVM")) scroll_point = item("BIBLIOTHECA TABVLARVM").GetCenter();
    return hands->ok();
  }
  void run(double seconds = 0.2) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (qlr::testing::keep_running(*editor, end)) {
      editor->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  /// The gap inside a click: ticks without waiting for the window to catch up.
  void brief(double seconds) { qlr::testing::tick_for(*editor, seconds); }
  /// Passes of the window whether or not input arrived (after the test changed the state itself).
  void pass(int n = 2) {
    for (int i = 0; i < n; ++i) editor->window()->run_pass();
  }
  ImRect item(const std::string& name) {
    const auto it = items.find(name);
    EXPECT_NE(it, items.end()) << "no " << name;
    return it == items.end() ? ImRect() : it->second;
  }
  bool has(const std::string& name) const { return items.count(name) != 0; }
  void click(const std::string& name) {
    hands->move(item(name).GetCenter());
    run(0.05);
    hands->button(1, true);
    brief(0.05);
    hands->button(1, false);
    run();
  }
  void double_click(const std::string& name) {
    hands->move(item(name).GetCenter());
    run(0.05);
    testing::double_click_here(*editor, [this](bool down) { hands->button(1, down); });
    run();
  }
  /// Wheel notches over the page: positive scrolls down.
  void scroll_down(int notches) {
    hands->move(scroll_point);
    for (int i = 0; i < std::abs(notches); ++i) {
      hands->button(notches > 0 ? 5 : 4, true);
      hands->button(notches > 0 ? 5 : 4, false);
      run(0.03);
    }
    run();
  }
  ImVec2 scroll_point;
  void type(std::string_view text) {
    for (char c : text) {
      const KeySym sym = c == '.' ? XK_period : c == '#' ? XK_numbersign : static_cast<KeySym>(c);
      hands->tap(sym);
      run(0.03);
    }
  }
  RgbaImage shot(const std::string& name) {
    RgbaImage image = editor->window()->run_pass_and_capture();
    save_if_asked(image, name);
    return image;
  }
  /// The oscillators of the SetOscTable messages waiting for the engine; the messages then play.
  std::vector<std::uint64_t> engine_tables() {
    std::vector<std::uint64_t> oscs;
    engine::SynthEngine& e = plugin->engine();
    std::vector<engine::EngineMessage> kept;
    engine::EngineMessage m;
    while (e.message_ring->try_pop(m)) {
      if (const auto* t = std::get_if<engine::msg::SetOscTable>(&m)) oscs.push_back(t->osc);
      kept.push_back(std::move(m));
    }
    for (auto& k : kept) e.message_ring->try_push(std::move(k));
    render(1);
    return oscs;
  }
  /// Renders blocks of 512 frames; a key given plays from the first block on. Returns the left channel.
  std::vector<float> render(int blocks, int key = -1) {
    std::vector<float> out;
    std::vector<fw::NoteEvent> events;
    if (key >= 0) events.push_back({fw::NoteEventKind::NoteOn, 0, static_cast<uint8_t>(key), 0, -1, 0.9f});
    std::vector<float> left(512), right(512);
    for (int b = 0; b < blocks; ++b) {
      float* ch[2] = {left.data(), right.data()};
      plugin->plugin_process(core::ProcessBuffer{ch, 512}, core::ProcessContext{events, std::nullopt});
      events.clear();
      out.insert(out.end(), left.begin(), left.end());
    }
    return out;
  }
  QuilloraState persisted() { return dynamic_cast<SynthParams&>(*plugin->params().set).engine_state.copy(); }
};

}  // namespace qlr::testing
