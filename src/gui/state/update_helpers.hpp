#pragma once
// Small input tests that the per-frame update and the panels run on the GUI thread, over this frame's
// input: the options shortcut, clicks and presses outside a rectangle, the first dropped WAV file, and
// whether a text field holds the keyboard.

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <optional>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

/// Consumes Command+Comma, or failing that Command+Semicolon; true when either was pressed.
bool options_shortcut_pressed(GuiContext& gui);
/// A click ended this frame at a known position outside r (edges count as inside).
bool clicked_outside(const GuiContext& gui, ImRect r);
/// A press this frame at a known position outside r; otherwise whether Escape was pressed.
bool pressed_outside_or_escape(const GuiContext& gui, ImRect r);
/// The first dropped file of this frame whose extension is "wav" in any letter case.
std::optional<std::filesystem::path> first_dropped_wav(const GuiContext& gui);
/// Whether a text field holds the keyboard: the toolkit's active widget has text-edit state.
bool text_field_has_focus();

/// The options window's dismissal, run in every frame in which the window is drawn (also while it
/// fades out): a click (press and release) outside the options area or Escape closes it, but only
/// when it was open at the end of the previous drawn frame.
void dismiss_options_window(GuiContext& gui, GuiState& state, ImRect screen);

}  // namespace qlr
