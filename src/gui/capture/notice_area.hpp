#pragma once
// What the editor's notice area shows: a running bounce with its progress and cancel cross, else the
// notice on show, else the offer to bounce the take just recorded.

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr::capture_ui {

/// The notice area's content, the first case that applies. [main-thread]
void takes_bounce_dialog(GuiContext& gui, GuiState& state);

}  // namespace qlr::capture_ui
