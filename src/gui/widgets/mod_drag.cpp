/*
 * Carries a modulation source number from the widget being dragged to the control it is dropped
 * on. The number lives in ImGui's drag-and-drop slot and nothing is stored here between frames.
 * The dragged widget calls start_mod_source_drag each frame it is drawn, possible targets look at
 * mod_payload_in_flight to show themselves, and accept_mod_payload hands the number over on
 * release.
 */
#include "gui/widgets/mod_drag.hpp"

#include <algorithm>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "state/mod_names.hpp"

namespace qlr {

std::optional<std::uint8_t> mod_payload_in_flight() {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  // The type and size checks come before the read below, so a payload of another kind is never
  // read as a source number.
  if (!payload || !payload->IsDataType(kModSourcePayload) || payload->DataSize != 1) return std::nullopt;
  return *static_cast<const std::uint8_t*>(payload->Data);
}

bool start_mod_source_drag(GuiContext& gui, const Response& r, std::uint8_t source) {
  // held is tested too, because the pointer soon leaves the widget during a drag.
  if (r.hovered || r.held) gui.request_pointer(platform::PointerShape::Grab);
  // No auto-expiry: the payload lives while the button is held, even when a tab switch stops drawing
  // the source.
  if (r.held && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip |
                                           ImGuiDragDropFlags_SourceNoDisableHover)) {
    const ImGuiPayload* current = ImGui::GetDragDropPayload();
    // The payload is written once, on the first frame of the drag; later frames find it in the
    // slot and leave it. ImGui copies the byte, so the address of a parameter is good enough.
    if (!current || !current->IsDataType(kModSourcePayload)) {
      ImGui::SetDragDropPayload(kModSourcePayload, &source, 1, ImGuiCond_Always);
    }
    ImGui::EndDragDropSource();
    return true;
  }
  return false;
}

// Reads the flags in force at the moment of the call, so it has to be called inside the same
// disabled block as the control it asks about.
bool items_enabled() { return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

std::optional<std::uint8_t> accept_mod_payload(const ImRect& rect, ImGuiID id) {
  // The toolkit delivers drops inside a disabled block too: a switched-off control takes none.
  if (!items_enabled() || !mod_payload_in_flight()) return std::nullopt;
  std::optional<std::uint8_t> taken;
  if (ImGui::BeginDragDropTargetCustom(rect, id)) {
    // The flag turns off ImGui's own target frame; modulation_overlay draws its own highlight.
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kModSourcePayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
      // Hovering with the button down takes nothing; only the delivery on release does.
      if (p->IsDelivery() && p->DataSize == 1) taken = *static_cast<const std::uint8_t*>(p->Data);
    }
    ImGui::EndDragDropTarget();
  }
  return taken;
}

void paint_mod_source_ghost(GuiContext& gui, std::uint8_t source) {
  const ImGuiIO& io = ImGui::GetIO();
  // Without a known pointer position there is nowhere to draw the ghost.
  if (!ImGui::IsMousePosValid(&io.MousePos)) return;
  ImDrawList& dl = *ImGui::GetForegroundDrawList();
  const ImVec2 p = io.MousePos;
  dl.AddCircleFilled(ImVec2(p.x + 14, p.y), 6.0f, u32_of(mod_source_colour(source)), 16);
  const std::string_view name = mod_source_name(source);
  const ImVec2 size = text_size(gui, kProportional, 10.0f, name);
  draw_text(gui, dl, kProportional, 10.0f, ImVec2(p.x + 24, p.y - size.y * 0.5f), palette_colour(13), name);
  gui.request_repaint();
}

void mod_drag_handle(GuiContext& gui, std::uint8_t source) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Keeps the strip's width positive when the layout has no room left.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID("mod_drag_handle");
  const Response r = allocate_response("strip", ImVec2(width, 22));
  ImGui::PopID();
  report_item(gui, "mod_drag_handle", r.rect);
  // BeginDragDropSource attaches to the last item, so this runs before anything else is laid out.
  const bool dragging = start_mod_source_drag(gui, r, source);
  const bool active = r.hovered || r.held;
  const Rgba8 c = mod_source_colour(source);
  ImDrawList& dl = *window->DrawList;
  const ImRect& b = r.rect;
  const float yc = (b.Min.y + b.Max.y) * 0.5f;
  dl.AddRectFilled(b.Min, b.Max, active ? u32_of(linear_multiply(c, 0.22f)) : IM_COL32(0, 0, 0, 60), 4.0f);
  dl.AddRect(b.Min, b.Max, u32_of(linear_multiply(c, active ? 1.0f : 0.55f)), 4.0f, 0, 1.0f);
  const ImU32 grip = u32_of(linear_multiply(c, 0.8f));
  // Draws the grip as two columns of three dots, 4 points apart.
  for (const float x : {b.Min.x + 8, b.Min.x + 12}) {
    for (const float y : {yc - 4, yc, yc + 4}) dl.AddCircleFilled(ImVec2(x, y), 1.0f, grip, 8);
  }
  const std::string_view caption = "DRAG ONTO A CONTROL";
  const ImVec2 ts = text_size(gui, kProportional, 9.0f, caption);
  draw_text(gui, dl, kProportional, 9.0f, ImVec2(b.Min.x + 22, yc - ts.y * 0.5f), palette_colour(active ? 13 : 14),
            caption);
  if (dragging) paint_mod_source_ghost(gui, source);
}

}  // namespace qlr
