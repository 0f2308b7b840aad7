/*
 * Turns one frame of ImGui button state into a Response. allocate_response reserves layout space
 * and goes through sense_rect; both sense_rect variants end in sense, which registers the item,
 * runs ButtonBehavior and compares the active id with that of the previous frame to tell press,
 * hold and release apart. Nothing is stored here between frames: the history comes from the ImGui
 * context.
 */
#include "framework/editor/response.hpp"

namespace qlr {

namespace {

/// `any_button`: the middle and secondary buttons drag it as well as the primary one.
Response sense(ImGuiID id, const ImRect& rect, bool any_button) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  Response r;
  r.id = id;
  r.rect = rect;
  // An item that ImGui skips, for instance because it is clipped, reports only its id and
  // rectangle.
  if (!ImGui::ItemAdd(rect, id)) return r;
  bool hovered = false, held = false;
  ImGuiButtonFlags buttons = ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight;
  if (any_button) buttons |= ImGuiButtonFlags_MouseButtonMiddle;
  const bool released_on = ImGui::ButtonBehavior(rect, id, &hovered, &held, buttons);
  const ImGuiIO& io = g.IO;
  r.hovered = hovered;
  const bool was_active = g.ActiveIdPreviousFrame == id;
  const bool is_active = g.ActiveId == id;
  // The button that holds it: the primary one, or with `any_button` the one that pressed it (in the
  // frame of its release, the one released).
  int b = ImGuiMouseButton_Left;
  if (any_button && is_active && g.ActiveIdMouseButton >= 0 &&
      g.ActiveIdMouseButton < ImGuiMouseButton_COUNT) {
    b = g.ActiveIdMouseButton;
  } else if (any_button && was_active && !is_active) {
    for (const int k : {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle}) {
      if (io.MouseReleased[k]) {
        b = k;
        break;
      }
    }
  }
  // Follows the primary button alone, so a middle-button drag sets dragged but not held.
  r.held = is_active && io.MouseDown[0];
  const bool holding = is_active && io.MouseDown[b];
  r.pressed = is_active && !was_active && io.MouseClicked[0];
  const bool past = ImGui::IsMouseDragPastThreshold(b);
  // A drag: held on it, moved past the threshold. It ends on the release that follows.
  const bool dragging = holding && past;
  // Uses last frame's activity, because on the release frame the item may no longer be active.
  const bool was_dragging = was_active && past;
  if (dragging) {
    r.dragged = true;
    const ImVec2 before(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y);
    const ImVec2 start = io.MouseClickedPos[b];
    const bool before_past = ImLengthSqr(ImVec2(before.x - start.x, before.y - start.y)) >=
                             io.MouseDragThreshold * io.MouseDragThreshold;
    // With a threshold of 6, a press at x 100 and moves to 104 and then 109 start the drag at 109
    // with a delta of 9, not 5, so the first 4 are not lost.
    r.drag_started = !was_active || !before_past;
    r.drag_delta = r.drag_started ? ImVec2(io.MousePos.x - start.x, io.MousePos.y - start.y) : io.MouseDelta;
  }
  if (released_on || (was_active && !is_active)) {
    if (b != ImGuiMouseButton_Left && io.MouseReleased[b] && was_dragging) r.drag_stopped = true;
    if (io.MouseReleased[0]) {
      if (was_dragging && b == ImGuiMouseButton_Left) {
        r.drag_stopped = true;
      } else if (released_on && hovered) {
        r.clicked = true;
        r.interact_pointer = io.MousePos;
      }
    }
    if (io.MouseReleased[1] && released_on && hovered && !(b == ImGuiMouseButton_Right && was_dragging)) {
      r.secondary_clicked = true;
    }
  }
  r.double_clicked = hovered && io.MouseDoubleClicked[0];
  return r;
}

}  // namespace

Response sense_rect(ImGuiID id, const ImRect& rect) { return sense(id, rect, false); }

Response sense_rect_any_button(ImGuiID id, const ImRect& rect) { return sense(id, rect, true); }

// The rectangle is taken before ItemSize, which moves the cursor on.
Response allocate_response(const char* str_id, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  ImGui::ItemSize(size);
  return sense_rect(ImGui::GetID(str_id), rect);
}

}  // namespace qlr
