/*
 * Draws the info dot and its explanation popup, and the combo that picks a shape parameter. The
 * dot's click toggles a popup identified by the text itself, and the popup is submitted again each
 * frame while it stays open. The combo shows the parameter's unmodulated value and writes a pick
 * back through the gesture object. Both return a Response that describes the closed control.
 */
#include "gui/widgets/info_dot.hpp"

#include <array>

#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"

namespace qlr {

namespace {

constexpr float kDotSide = 18, kDotRadius = 7, kDotText = 9.5f;
constexpr float kPopupMaxWidth = 250, kPopupText = 9.5f;
constexpr std::array<std::string_view, 5> kShapes{"Circle", "Square", "Rectangle", "Hexagon", "Triangle"};
constexpr std::string_view kEffectiveRadiusHint =
    "True eigenmodes of this shape aren't Bessel functions \u2014 an averaged effective radius places the "
    "frequencies plausibly; the boundary shapes the pattern.";

}  // namespace

Response info_dot_button(GuiContext& gui, std::string_view text, float min_width) {
  // The popup's id mixes the text into the window's id for "info_dot", so the same text used twice
  // in one id scope would share a popup.
  const ImGuiID dot = ImHashStr(text.data(), text.size(), ImGui::GetID("info_dot"));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::PushID(static_cast<int>(dot));
  Response r = allocate_response("btn", ImVec2(kDotSide, kDotSide));
  ImGui::PopID();
  const ImRect rect = r.rect;
  const bool open = ImGui::IsPopupOpen(dot, ImGuiPopupFlags_None);

  ImDrawList& dl = *window->DrawList;
  const ImVec2 c = rect.GetCenter();
  if (open) dl.AddCircleFilled(c, kDotRadius, linear_multiply(palette_colour(5), 0.14f).packed(), 32);
  const Rgba8 outline = open || r.hovered ? palette_colour(5) : palette_colour(6);
  dl.AddCircle(c, kDotRadius, outline.packed(), 32, 1.0f);
  draw_text_centred(gui, dl, kLapidary, kDotText, c, outline, "i");
  if (r.hovered) gui.request_pointer(platform::PointerShape::Help);

  // The toggle comes before the popup is begun, and both use the same id.
  toggle_popup_on_click(dot, r, r.clicked);
  if (begin_anchored_popup(dot, rect)) {
    // The open explanation is reported under its own text.
    const ImGuiWindow* popup = ImGui::GetCurrentWindow();
    report_item(gui, text, popup->Rect());
    info_popup_body(gui, min_width, text);
    end_popup();
  }
  return r;
}

void info_popup_body(GuiContext& gui, float width, std::string_view text) {
  const float w = std::min(std::max(width, 0.0f), kPopupMaxWidth);
  // A zero-height item widens the popup to w even when the text is shorter.
  if (w > 0) ImGui::Dummy(ImVec2(w, 0));
  const ImVec2 t = text_size(gui, kProportional, kPopupText, text);
  // With text 100 wide and w = 0 the wrap width is 100; text 400 wide wraps at 250.
  wrapped_label(gui, text, kPopupText, palette_colour(13), std::min(std::max(t.x, w), kPopupMaxWidth));
  report_text(gui, "info", text, ImGui::GetCurrentWindow()->Rect());
}

std::string_view shape_name(size_t value) { return value >= 1 && value <= 4 ? kShapes[value] : kShapes[0]; }

// 100 points available give 90, 60 give the minimum 72 and 200 give the maximum 118.
float shape_combo_width(float available) { return safe_clamp(available - 10.0f, 72.0f, 118.0f); }

Response shape_combo(GuiContext& gui, const char* id, framework::EnumParam& shape, framework::ParamGestures& gestures) {
  const size_t current = shape.unmodulated_index();
  const std::string_view shown = shape_name(current);
  ImGui::SetNextItemWidth(shape_combo_width(ImGui::GetContentRegionAvail().x));
  Response r;
  // copy adds no terminator, so the zeroed buffer and the spared last byte supply it.
  char preview[16] = {};
  shown.copy(preview, sizeof preview - 1);
  ImGui::PushID(id);
  const bool open = ImGui::BeginCombo("##shape", preview, ImGuiComboFlags_None);
  r.id = ImGui::GetItemID();
  r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  if (open) {
    for (size_t v = 0; v < kShapes.size(); ++v) {
      // Names are compared, not indices, so an out-of-range value still marks "Circle" as
      // selected.
      const bool selected = shape_name(current) == kShapes[v];
      const bool picked = ImGui::Selectable(kShapes[v].data(), selected);
      report_item(gui, kShapes[v], ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      if (picked) {
        gestures.set_in_one_gesture(shape, shape.preview_normalized(static_cast<int32_t>(v)));
        r.changed = true;
      }
      // Entries 3 and 4, Hexagon and Triangle, carry the effective-radius hint.
      if (v >= 3 && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(320.0f);
        ImGui::TextUnformatted(kEffectiveRadiusHint.data(), kEffectiveRadiusHint.data() + kEffectiveRadiusHint.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return r;
}

}  // namespace qlr
