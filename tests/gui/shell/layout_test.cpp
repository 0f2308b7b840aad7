/*
 * Checks the shell's geometry and input rules without opening a window. Panel layout, window size
 * and retry delay are run over tables of exact expected numbers. The compact row is drawn in one
 * ImGui frame per mode, and an observer collects the names of the items it places. The
 * UpdateHelpers tests write the frame's input by hand and then call a helper, so each step has to
 * reset or replace that input itself, or the one before it would leak in.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/standalone_mode.hpp"
#include "gui/canvas/compact_row.hpp"
#include "gui/painterless_gui.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/root_frame.hpp"
#include "gui/state/update_helpers.hpp"

namespace qlr {
namespace {

TEST(PanelRects, SidePanelsAndMarginsTakeFixedWidthsAndTheCentreTheRest) {
  const struct {
    float w, h, centre;
  } cases[] = {{1080, 700, 476}, {1180, 760, 576}, {2400, 1600, 1796}};
  for (const auto& c : cases) {
    const PanelRects r = panel_rects(ImVec2(c.w, c.h), 88);
    // The side panels and margins take 22 + 260 + 300 + 22 = 604 at each window width, so a width
    // of 1080 leaves 476 for the centre and 2400 leaves 1796.
    EXPECT_EQ(r.centre.GetWidth(), c.centre) << c.w;
    EXPECT_EQ(r.left_margin.GetWidth(), 22);
    EXPECT_EQ(r.side_strip.Min.x, 22);
    EXPECT_EQ(r.side_strip.Max.x, 282);
    EXPECT_EQ(r.codex.Max.x, c.w - 22);
    EXPECT_EQ(r.codex.GetWidth(), 300);
    EXPECT_EQ(r.top_bar.GetHeight(), 40);
    EXPECT_EQ(r.key_panel.Min.y, c.h - 88);
    EXPECT_EQ(r.side_strip.Min.y, 40);
    EXPECT_EQ(r.side_strip.Max.y, c.h - 88);
  }
}

TEST(RequestedWindowSize, IsClampedToTheWindowLimits) {
  const struct {
    ImVec2 pointer, expected;
  } cases[] = {
      {{5000, 9000}, {2400, 1600}},
      {{10, 10}, {1080, 700}},
      {{1493.6f, 800.2f}, {1500, 806}},  // pointer + half the corner, rounded
      {{-400, -400}, {1080, 700}},
  };
  for (const auto& c : cases) {
    const ImVec2 got = requested_window_size(c.pointer, ImVec2(0, 0));
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
  }
  // The second argument is subtracted from the pointer before the 6 points are added: 1600 - 100 +
  // 6 = 1506.
  const ImVec2 offset = requested_window_size(ImVec2(1600, 900), ImVec2(100, 100));
  EXPECT_EQ(offset.x, 1506);
  EXPECT_EQ(offset.y, 806);
}

// The compact row offers full screen only where the editor's window can take it: the standalone's
// own window. A plug-in's editor is a child of the host's window, which only the host can make full.
TEST(CompactRow, TheFullScreenPillIsOnlyInTheStandalone) {
  GuiContext gui(nullptr, 1.0f);
  qlr::testing::start_painterless_frames(gui);
  // The lookup finds no variable and the preferences are defaults, so the machine's own
  // environment and files cannot change the result.
  GuiState state = gui_state_from([](std::string_view) { return std::nullopt; }, files::Prefs{});
  state.lissajous_view = true;
  for (const bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "plug-in");
    core::set_standalone_mode(standalone);
    // A fresh map for each mode, so that an item seen in one round cannot count in the next.
    std::map<std::string, ImRect> items;
    gui.set_item_observer([&](std::string_view name, float x, float y, float w, float h) {
      items[std::string(name)] = ImRect(x, y, x + w, y + h);
    });
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
    compact_mode_toggle(gui, state, PanelContext{}, ImVec2(10, 10));
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(items.count("compact_fullscreen"), standalone ? 1u : 0u);
  }
  // The mode outlives this test, so it is put back for the tests that run after it in the same
  // process.
  core::set_standalone_mode(false);
}

TEST(ImageRetry, TheWaitDoublesFromOneSecondUpToThirtySeconds) {
  const struct {
    std::uint32_t attempts;
    double wait;
  } cases[] = {{1, 1}, {2, 2}, {3, 4}, {5, 16}, {6, 30}, {40, 30}, {0xffffffffu, 30}};
  // The wait is 2^(attempts - 1) seconds: 3 attempts give 4 and 5 give 16, while 6 would give 32
  // and is cut to 30. The largest 32-bit count must also give 30, so the doubling may not overflow
  // or wrap.
  for (const auto& c : cases) EXPECT_EQ(image_retry_delay(c.attempts), c.wait) << c.attempts;
}

// Input tests run on a GUI context without a window: the frame's input is set by hand.
class UpdateHelpers : public ::testing::Test {
 protected:
  GuiContext gui{nullptr, 1.0f};
  static KeyEvent press(Key key, Modifiers mods = {}) { return {key, key, true, false, mods}; }
};

// A call removes one matching event at most. Comma is taken first although Semicolon stands ahead
// of it in the queue, and Semicolon is left for the second call.
TEST_F(UpdateHelpers, OptionsShortcutConsumesCommaBeforeSemicolon) {
  auto& events = gui.input().key_events;
  events = {press(Key::Semicolon, kCommand), press(Key::Comma, kCommand)};
  EXPECT_TRUE(options_shortcut_pressed(gui));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].logical, Key::Semicolon);
  EXPECT_TRUE(options_shortcut_pressed(gui));
  EXPECT_TRUE(events.empty());
  events = {press(Key::Comma), press(Key::Comma, {.alt = true, .ctrl = true, .command = true})};
  EXPECT_FALSE(options_shortcut_pressed(gui)) << "without Command, or with Alt besides";
  // Events that do not match stay in the queue for other readers.
  EXPECT_EQ(events.size(), 2u);
  events = {press(Key::Comma, {.ctrl = true, .shift = true, .command = true})};
  EXPECT_TRUE(options_shortcut_pressed(gui)) << "Shift held does not stop a shortcut without it";
}

// Points on the border belong to the rectangle: x = 200 is inside and 201 outside.
// ImRect::Contains differs here, as it leaves out the right and bottom edges.
TEST_F(UpdateHelpers, ClickAndPressOutsideCountEdgesAsInside) {
  const ImRect r(100, 100, 200, 200);
  FrameInput& in = gui.input();
  const struct {
    float x, y;
    bool outside;
  } cases[] = {{100, 100, false}, {200, 150, false}, {201, 150, true}, {150, 99, true}, {150, 150, false}};
  for (const auto& c : cases) {
    in = {};
    in.pointer_x = c.x;
    in.pointer_y = c.y;
    in.pointer_clicked = true;
    in.pointer_pressed = true;
    EXPECT_EQ(clicked_outside(gui, r), c.outside) << c.x << "," << c.y;
    EXPECT_EQ(pressed_outside_or_escape(gui, r), c.outside) << c.x << "," << c.y;
  }
  // No known position: never outside, but Escape still counts for the press test.
  in = {};
  // Only the buttons are set after the reset, so the pointer has no position to compare with the
  // rectangle.
  in.pointer_clicked = in.pointer_pressed = true;
  EXPECT_FALSE(clicked_outside(gui, r));
  EXPECT_FALSE(pressed_outside_or_escape(gui, r));
  in.key_events = {press(Key::Escape)};
  EXPECT_TRUE(pressed_outside_or_escape(gui, r));
  EXPECT_EQ(in.key_events.size(), 1u) << "Escape is not consumed";
}

// The first entry that fits wins, in drop order. It needs a path, so a dropped web address ending
// in .wav is passed over, and its extension must be exactly .wav: "x.wave", "y.wa" and a file
// named just "wav" all fail. An empty drop gives nullopt.
TEST_F(UpdateHelpers, FirstDroppedWavMatchesTheExtensionInAnyCase) {
  using P = std::filesystem::path;
  const struct {
    std::vector<DroppedFile> drop;
    std::optional<P> expected;
  } cases[] = {
      {{{P("/a/notes.txt"), "notes.txt"}, {P("/a/Loop.WAV"), "Loop.WAV"}}, P("/a/Loop.WAV")},
      {{{std::nullopt, "https://x/y.wav"}, {P("/b/c.Wav"), "c.Wav"}}, P("/b/c.Wav")},
      {{{P("/a/x.wave"), "x.wave"}, {P("/a/y.wa"), "y.wa"}, {P("/a/wav"), "wav"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    gui.input().dropped_files = c.drop;
    EXPECT_EQ(first_dropped_wav(gui), c.expected);
  }
}

TEST_F(UpdateHelpers, OptionsWindowClosesOnOutsideClickOrEscapeButNotInItsFirstFrame) {
  const ImRect screen(0, 0, 1000, 800);  // options area: 140..860 × 80..720
  GuiState state;
  FrameInput& in = gui.input();
  auto click_at = [&](float x, float y) {
    in = {};
    in.pointer_x = x;
    in.pointer_y = y;
    in.pointer_clicked = in.pointer_pressed = true;
  };
  state.options_open = true;
  click_at(10, 10);
  dismiss_options_window(gui, state, screen);
  EXPECT_TRUE(state.options_open) << "the frame that opened it";
  // This is the second call with the window open, so the first frame's exemption is over and only
  // the edge rule keeps it open.
  click_at(140, 80);
  dismiss_options_window(gui, state, screen);
  EXPECT_TRUE(state.options_open) << "on the area's edge";
  // One point left of the area's edge at 140 is enough to close it.
  click_at(139, 80);
  dismiss_options_window(gui, state, screen);
  EXPECT_FALSE(state.options_open);

  state.options_open = true;
  in = {};
  // A frame without input uses up the exemption after reopening, so the Escape that follows is
  // free to close the window.
  dismiss_options_window(gui, state, screen);
  in.key_events = {press(Key::Escape)};
  dismiss_options_window(gui, state, screen);
  EXPECT_FALSE(state.options_open);
}

}  // namespace
}  // namespace qlr
