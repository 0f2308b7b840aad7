#pragma once
// The modulation layer of every modulatable control: one ring (knobs) or bar (linear controls) per
// route to the control's destination, a live glow on knobs, ⌥-drag of a route's depth with its pointer
// label and routes popup, the right-click routes menu and the "Modulated by" tooltip, and the drop
// target of a dragged modulation source. Called right after the control, in the same frame.
// [main-thread]

#include <cstdint>
#include <span>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

/// The editor state a row passes on, unchanged, to the overlay.
struct ModOverlayState {
  GuiState* state = nullptr;
  core::EngineMessageSender* messages = nullptr;
};

/// The control's shape and its current value on 0..1.
struct ModOverlayShape {
  enum class Kind : std::uint8_t { kBar, kBarOfWidth, kKnob };
  Kind kind = Kind::kBar;
  float value = 0.0f;
  float width = 0.0f;  ///< kBarOfWidth: the track's width from the left edge
  static ModOverlayShape bar(float v) { return {Kind::kBar, v, 0.0f}; }
  static ModOverlayShape bar_of_width(float w, float v) { return {Kind::kBarOfWidth, v, w}; }
  static ModOverlayShape knob(float v) { return {Kind::kKnob, v, 0.0f}; }
};

/// The overlay of one control at destination dest.
void modulation_overlay(GuiContext& gui, const Response& control, std::uint16_t dest, ModOverlayShape shape,
                        ModOverlayState overlay);
/// The same for a linear control filled to normalized over its whole width.
void modulation_overlay(GuiContext& gui, const Response& control, std::uint32_t destination, float normalized,
                        ModOverlayState overlay);

/// The routes menu of a destination: title, one row per route, "Disconnect all" from two routes.
void mod_dest_routes_menu(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::uint16_t dest,
                          std::span<const std::uint8_t> routes);

}  // namespace qlr
