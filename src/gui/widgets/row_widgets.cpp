/*
 * Draws a drop-down for a note-kind parameter and a divider between rows. The combo reads the
 * parameter's unmodulated index, folds it to one of three labels, and writes a pick back through
 * the gestures object, so the face follows on a later frame. The divider takes its room in the
 * layout before it tests for clipping.
 */
#include "gui/widgets/row_widgets.hpp"

#include <array>

#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

namespace {
constexpr std::array<std::string_view, 3> kNoteKinds{"Straight", "Triplet", "Dotted"};
}  // namespace

size_t shown_note_kind(size_t value) { return value == 1 || value == 2 ? value : 0; }
std::string_view note_kind_label(size_t kind) { return kNoteKinds[shown_note_kind(kind)]; }
// With 120 points left the width is 110; below 98 left it stays at 88, above 158 at 148.
float note_kind_combo_width(float available) { return safe_clamp(available - 10.0f, 88.0f, 148.0f); }

Response note_kind_combo(GuiContext& gui, const char* id, framework::EnumParam& kind, framework::ParamGestures& gestures) {
  const size_t shown = shown_note_kind(kind.unmodulated_index());
  ImGui::PushID(id);
  Response r;
  r.id = ImGui::GetID("##note_kind");
  const bool open = begin_combo_face(gui, "##note_kind", kNoteKinds[shown], 10,
                                     note_kind_combo_width(ImGui::GetContentRegionAvail().x), r.rect);
  // With the list open, the last item need not be the closed face, so hover is tested against the
  // face's own rectangle.
  r.hovered = open ? ImGui::IsMouseHoveringRect(r.rect.Min, r.rect.Max) : ImGui::IsItemHovered();
  report_item(gui, id, r.rect);
  if (open) {
    for (size_t k = 0; k < kNoteKinds.size(); ++k) {
      const bool picked = ImGui::Selectable(kNoteKinds[k].data(), k == shown);
      report_item(gui, kNoteKinds[k], ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      if (picked) {
        // Written even when k equals the shown entry: a stored index of 7 shows as Straight, and
        // picking Straight stores 0.
        gestures.set_in_one_gesture(kind, kind.preview_normalized(static_cast<int32_t>(k)));
        r.changed = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return r;
}

void separator_line(GuiContext&) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect r(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + width, window->DC.CursorPos.y + 9));
  ImGui::ItemSize(ImVec2(width, 9));
  if (!ImGui::ItemAdd(r, 0)) return;
  const float y = r.GetCenter().y;
  stroke_line(*window->DrawList, ImVec2(r.Min.x + 6, y), ImVec2(r.Max.x - 6, y),
              linear_multiply(palette_colour(15), 0.7f).packed(), 1.0f);
}

}  // namespace qlr
