#pragma once
// What a widget reports about one frame of interaction, and the sensing that fills it in. A widget is a
// reserved rectangle with an id: sense_rect makes it hoverable and clickable through the toolkit and
// tells clicks (a press and release that did not move past the drag threshold) from drags (the primary
// button held and moved past it). A drag's first frame carries the whole movement since the press, so a
// drag's deltas add up to the pointer's full travel.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

namespace qlr {

struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool clicked = false;            // primary click released on it, without a drag
  bool double_clicked = false;     // second primary press of a double click, on it
  bool secondary_clicked = false;  // secondary button released on it
  bool pressed = false;            // the primary button went down on it this frame
  bool held = false;               // the primary button is down and was pressed on it
  bool drag_started = false, dragged = false, drag_stopped = false;
  bool changed = false;             // the widget changed its value this frame
  ImVec2 drag_delta{0, 0};          // pointer movement this frame while dragged
  std::optional<ImVec2> interact_pointer;  // the pointer at a click
  /// Hovered or being dragged.
  bool hot() const { return hovered || held; }
};

/// Adds the rectangle as an item with the id and senses it. The layout is not advanced.
Response sense_rect(ImGuiID id, const ImRect& rect);

/// The same, but any pointer button drags it (the primary one alone still clicks).
Response sense_rect_any_button(ImGuiID id, const ImRect& rect);

/// Takes size from the layout at the cursor, then sense_rect under str_id in the current id scope.
Response allocate_response(const char* str_id, ImVec2 size);

}  // namespace qlr
