#include "framework/editor/response.hpp"

namespace qlr {

Response sense_rect(ImGuiID id, const ImRect& rect) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  Response r;
  r.id = id;
  r.rect = rect;
  if (!ImGui::ItemAdd(rect, id)) return r;
  bool hovered = false, held = false;
  const bool released_on =
      ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImGuiIO& io = g.IO;
  r.hovered = hovered;
  const bool was_active = g.ActiveIdPreviousFrame == id;
  const bool is_active = g.ActiveId == id;
  r.held = is_active && io.MouseDown[0];
  r.pressed = is_active && !was_active && io.MouseClicked[0];
  const bool past = ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  // A drag: held on it, moved past the threshold. It ends on the release that follows.
  const bool dragging = r.held && past;
  const bool was_dragging = was_active && past;
  if (dragging) {
    r.dragged = true;
    const ImVec2 before(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y);
    const ImVec2 start = io.MouseClickedPos[0];
    const bool before_past = ImLengthSqr(ImVec2(before.x - start.x, before.y - start.y)) >=
                             io.MouseDragThreshold * io.MouseDragThreshold;
    r.drag_started = !was_active || !before_past;
    r.drag_delta = r.drag_started ? ImVec2(io.MousePos.x - start.x, io.MousePos.y - start.y) : io.MouseDelta;
  }
  if (released_on || (was_active && !is_active)) {
    if (io.MouseReleased[0]) {
      if (was_dragging) {
        r.drag_stopped = true;
      } else if (released_on && hovered) {
        r.clicked = true;
        r.interact_pointer = io.MousePos;
      }
    }
    if (io.MouseReleased[1] && released_on && hovered) r.secondary_clicked = true;
  }
  r.double_clicked = hovered && io.MouseDoubleClicked[0];
  return r;
}

Response allocate_response(const char* str_id, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  ImGui::ItemSize(size);
  return sense_rect(ImGui::GetID(str_id), rect);
}

}  // namespace qlr
