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
#include "gui/editor_fixture.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/tuning/export_dialogs.hpp"
#include "gui/tuning/key_pickers.hpp"
#include "gui/tuning/live_tables.hpp"
#include "gui/tuning/scales_folder.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"
#include "workers/file_workers.hpp"

namespace qlr::testing {

namespace fs = std::filesystem;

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

/// Whether a window of `kind` (a popup or a tooltip) shown in the last frame is drawn above the
/// window named `name`.
inline bool shown_above(const char* name, ImGuiWindowFlags kind) {
  const ImVector<ImGuiWindow*>& windows = ImGui::GetCurrentContext()->Windows;
  int named = -1, shown = -1;
  for (int i = 0; i < windows.Size; ++i) {
    if (std::string_view(windows[i]->Name) == name) named = i;
    if ((windows[i]->Flags & kind) && windows[i]->Active) shown = i;
  }
  return named >= 0 && shown > named;
}

/// Pointer and keys through the X server's test extension.
using Hands = test::FakeInput;

/// An editor over a plug-in object showing the Tabulæ tab, with a throwaway Scales folder; the page's
/// named parts are collected every frame.
struct TabulaeFixture : EditorWindowFixture {
  fs::path scales;
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  std::map<std::string, ImRect> items;
  /// The parts drawn before the tab in the frame (the top bar's).
  std::map<std::string, ImRect> chrome;
  std::unique_ptr<Hands>& hands = input;
  /// Shows the QUICK/META header's key line and key selector (META editing) instead of the tab.
  bool header = false;
  /// Also collects the texts shown ("text:…").
  bool texts = false;

  /// The page's region in the last frame, and whether the tab asked for another frame in it.
  ImRect page;
  bool tab_asked = false;

  /// `start_tab`: the Codex tab shown first (the Tabulæ tab is 4; another draws nothing of its own).
  explicit TabulaeFixture(int start_tab = 4) {
    use_test_folders();
    scales = make_scales_folder(appdata);
    // As users bring them: CRLF, a blank description, tabs, comments after degrees, "!" among degrees.
    std::ofstream(scales / "just major.scl", std::ios::binary)
        << "! from an archive\r\n\r\n 12\r\n!\r\n 16/15\t! semitone\r\n 9/8\r\n 6/5 minor third\r\n! "
           "among\r\n"
           " 5/4\r\n 4/3\r\n 45/32\r\n 3/2\r\n 8/5\r\n 5/3\r\n 16/9\r\n 15/8\r\n 2/1\r\n";
    std::ofstream(scales / "broken.scl") << "broken\nnot a count\n";
    plugin = core::plugin_default();
    CodexPages pages;
    pages[4] = [this](GuiContext& gui, GuiState& s, const PanelContext& context, ImRect region) {
      state = &s;
      // What the frame drew before the tab (the top bar) was reported since the last tab.
      chrome = std::move(items);
      items.clear();
      record_items(gui, items, texts);
      if (header) {
        ImGui::SetCursorScreenPos(region.Min);
        edit_key_line(gui, s.patch.custom_keys, s.selected_key);
        key_selector(gui, s, false, true);
        return;
      }
      page = region;
      const bool before = gui.take_repaint_request();
      tabulae_tab(gui, s, context, region);
      tab_asked = gui.take_repaint_request();
      if (before || tab_asked) gui.request_repaint();
    };
    if (start_tab != 4) {
      pages[static_cast<std::size_t>(start_tab)] = [this](GuiContext&, GuiState& s, const PanelContext&,
                                                          ImRect) { state = &s; };
    }
    GuiState gs = gui_state_from(process_env, returning_user_prefs());
    gs.codex_tab = static_cast<std::uint8_t>(start_tab);
    editor = plugin_editor(*plugin, chrome_shell_panels(std::move(pages)), std::move(gs));
    initialize_plugin();
  }

  bool open() {
    if (!open_window(host)) return false;
    run();
    if (has("rescan")) listed();
    if (has("BIBLIOTHECA TABVLARVM")) scroll_point = item("BIBLIOTHECA TABVLARVM").GetCenter();
    return true;
  }
  void run(double seconds = 0.2) { run_window(seconds); }
  /// Runs the window until the Scales list, read on its worker, is shown whole (for up to 20 s).
  bool listed() {
    const bool ready = until([&] { return state && scale_list_ready(*state); }, 20.0);
    run(0.05);
    return ready;
  }
  /// Passes of the window whether or not input arrived (after the test changed the state itself).
  void pass(int n = 2) { run_passes(n); }
  ImRect item(const std::string& name) {
    auto it = items.find(name);
    if (it == items.end()) it = chrome.find(name);
    EXPECT_NE(it, chrome.end()) << "no " << name;
    return it == chrome.end() ? ImRect() : it->second;
  }
  bool has(const std::string& name) const { return items.count(name) != 0; }
  void click(const std::string& name) { click_at(item(name).GetCenter(), 0.05, 0.05, 0.2); }
  void double_click(const std::string& name) { double_click_at(item(name).GetCenter(), 0.05, 0.2); }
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
  /// Clicks the text field `name`, selects all it holds and types `text` over it.
  void retype(const std::string& name, std::string_view text) {
    click(name);
    hands->key(XK_Control_L, true);
    hands->tap(XK_a);
    hands->key(XK_Control_L, false);
    type(text);
    run();
  }
  RgbaImage shot(const std::string& name) { return capture_as(name); }
  /// The oscillators of the SetOscTable messages waiting for the engine; the messages then play.
  std::vector<std::uint64_t> engine_tables() {
    std::vector<std::uint64_t> oscs;
    peek_messages<engine::msg::SetOscTable>(plugin->engine(), [&](const auto& t) { oscs.push_back(t.osc); });
    render(1);
    return oscs;
  }
  /// Renders blocks of 512 frames; a key given plays from the first block on. Returns the left channel.
  std::vector<float> render(int blocks, int key = -1) {
    std::vector<fw::NoteEvent> events;
    if (key >= 0) events.push_back(note_on_event(static_cast<uint8_t>(key)));
    return render_blocks(*plugin, static_cast<std::size_t>(blocks), std::move(events));
  }
  QuilloraState persisted() { return synth_params().engine_state.copy(); }
};

}  // namespace qlr::testing
