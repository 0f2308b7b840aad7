/*
 * Answers small questions about one frame's input for the panels and closes the options window on
 * an outside click or Escape. The tests read the frame's input without changing it, except the
 * options shortcut, which consumes its key press. The dismissal also carries one flag from frame
 * to frame in the context's temporary store.
 */
#include "gui/state/update_helpers.hpp"

#include <algorithm>

#include "common/ascii.hpp"
#include "gui/state/floating_frames.hpp"

namespace qlr {

namespace {

const std::string kOptionsWasOpen = "qlr_options_window_open";

bool inside(ImRect r, float x, float y) {
  return x >= r.Min.x && x <= r.Max.x && y >= r.Min.y && y <= r.Max.y;
}

// An unknown pointer position counts as not outside, so it dismisses nothing.
bool pointer_outside(const FrameInput& in, ImRect r) {
  return in.pointer_x && in.pointer_y && !inside(r, *in.pointer_x, *in.pointer_y);
}

}  // namespace

bool options_shortcut_pressed(GuiContext& gui) {
  auto& events = gui.input().key_events;
  // The second combination is tried, and consumed, only when the first was not pressed.
  return consume_key_press(events, kCommand, Key::Comma) ||
         consume_key_press(events, kCommand, Key::Semicolon);
}

bool clicked_outside(const GuiContext& gui, ImRect r) {
  const FrameInput& in = gui.input();
  return in.pointer_clicked && pointer_outside(in, r);
}

bool pressed_outside_or_escape(const GuiContext& gui, ImRect r) {
  const FrameInput& in = gui.input();
  if (in.pointer_pressed && pointer_outside(in, r)) return true;
  return has_key_press(in.key_events, Key::Escape);
}

std::optional<std::filesystem::path> first_dropped_wav(const GuiContext& gui) {
  for (const DroppedFile& f : gui.input().dropped_files) {
    // A drop may come without a path; it is passed over and the search goes on.
    if (!f.path) continue;
    if (ascii_iequals(f.path->extension().native(), ".wav")) return f.path;
  }
  return std::nullopt;
}

bool text_field_has_focus() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g && g->ActiveId != 0 && ImGui::GetInputTextState(g->ActiveId) != nullptr;
}

void dismiss_options_window(GuiContext& gui, GuiState& state, ImRect screen) {
  const bool outside = clicked_outside(gui, options_window_rect(screen));
  // Only a window that was open at the end of the last drawn frame is closed: the click or key that
  // opened it in this frame does not close it again.
  const auto was_open = gui.get_temp<bool>(kOptionsWasOpen);
  if (was_open && *was_open && state.options_open &&
      (outside || has_key_press(gui.input().key_events, Key::Escape))) {
    state.options_open = false;
  }
  // Written after the possible close, so the next drawn frame sees the final state of this one.
  gui.insert_temp(kOptionsWasOpen, state.options_open);
}

}  // namespace qlr
