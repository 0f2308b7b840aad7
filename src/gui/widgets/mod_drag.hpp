#pragma once
// Dragging a modulation source: the one-byte payload in the toolkit's drag-and-drop slot, the wide
// handle at the foot of every LFO and envelope page, and the ghost that follows the pointer.
// [main-thread]

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"

namespace qlr {

/// The source being dragged, when a modulation-source payload is in flight.
std::optional<std::uint8_t> mod_payload_in_flight();
/// Stores the source as the payload in the frame the response's drag starts (the last item must be
/// the dragged widget); shows the grab cursor while hovered. Returns whether it is being dragged.
bool start_mod_source_drag(GuiContext& gui, const Response& r, std::uint8_t source);
/// Whether the items drawn now take input (false inside a disabled block).
bool items_enabled();
/// The payload released over the rectangle this frame, taken out of the slot; never while the items
/// drawn now are disabled.
std::optional<std::uint8_t> accept_mod_payload(const ImRect& rect, ImGuiID id);
/// The ghost: a dot in the source colour and its name beside the pointer, above every panel.
void paint_mod_source_ghost(GuiContext& gui, std::uint8_t source);

/// The 22-point "DRAG ONTO A CONTROL" strip of a page's source.
void mod_drag_handle(GuiContext& gui, std::uint8_t source);

}  // namespace qlr
