#pragma once
// The modulation overlay of a knob cell: the rings of the modulation routes that target a destination,
// drawn around the control, with their depth drags, selection and context menu.
//
// For now this draws nothing and handles nothing: the modulation panels will fill it in, with the
// same signature, when they are built. [main-thread]

#include <cstdint>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/shell/gui_state.hpp"

namespace qlr {

/// The editor state a row passes on, unchanged, to the overlay.
struct ModOverlayState {
  GuiState* state = nullptr;
  core::EngineMessageSender* messages = nullptr;
};

/// Draws the rings of destination's routes around the control (not yet: no rings).
void modulation_overlay(GuiContext& gui, const Response& control, uint32_t destination, float normalized,
                        ModOverlayState overlay);

}  // namespace qlr
