/*
 * Marks controls whose META value differs from the quick one with a small gem, and offers a menu
 * that resets the value. A gem appears only during META editing and while the difference exists.
 * Clicking it, or Alt-clicking the control or group, toggles a popup, which is then submitted in
 * the same call. The single-control gem reads the control's own response, whereas the group gem
 * senses its own areas.
 */
#include "gui/widgets/meta_gems.hpp"

#include "gui/widgets/draw.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr {

namespace {

constexpr float kGemInset = 4, kGemReach = 6.5f;
constexpr float kMenuMinWidth = 158;
constexpr std::string_view kGemTip = "META override \u2014 click to reset (or \u2325-click the control)";
constexpr std::string_view kGroupGemTip = "META override \u2014 click to reset (or \u2325-click the group)";
constexpr std::string_view kResetTip =
    "Drops this parameter's META value \u2014 back to the general (quick) default. Frequency returns to this "
    "key's tuning.";

// The dark disc goes first and is 0.9 larger in radius, leaving a rim around the gem; hovering
// enlarges both by 0.7.
void paint_gem(ImDrawList& dl, ImVec2 c, bool hovered) {
  dl.AddCircleFilled(c, hovered ? 3.9f : 3.2f, byte_multiply(palette_colour(2), 0.85f).packed(), 16);
  dl.AddCircleFilled(c, hovered ? 3.0f : 2.3f, palette_colour(9).packed(), 16);
}

// Has to run in every frame the menu is open, with the same id the toggle used.
void reset_menu(GuiContext& gui, ImGuiID menu, const ImRect& anchor, GuiState& state, uint64_t osc,
                OverrideField field, core::EngineMessageSender& messages) {
  if (begin_anchored_popup(menu, anchor, kMenuMinWidth)) {
    meta_reset_menu_body(gui, kMenuMinWidth, state, osc, field, messages);
    end_popup();
  }
}

bool pointer_in(const ImRect& r, ImVec2 p) { return r.Contains(p); }

}  // namespace

// A control whose right edge is at 140 and top at 20 has its gem centred at (136, 24).
ImVec2 gem_centre(const ImRect& control) { return ImVec2(control.Max.x - kGemInset, control.Min.y + kGemInset); }

// The 13-point square reaches 2.5 points past the control's corner.
ImRect gem_square(const ImRect& control) {
  const ImVec2 c = gem_centre(control);
  return ImRect(c.x - kGemReach, c.y - kGemReach, c.x + kGemReach, c.y + kGemReach);
}

void meta_gem(GuiContext& gui, const Response& control, uint64_t osc, OverrideField field, GuiState& state,
              core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode) {
  // Returning here skips the menu as well, so gem and popup disappear together when the values no
  // longer differ.
  if (!meta_editing(fixed_mode, meta_mode) || !differs_from_quick(state, osc, field)) return;
  const ImRect square = gem_square(control.rect);
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // The gem is no item of its own, so it counts as hovered only while the control does.
  const bool hovered = control.hovered && pointer_in(square, pointer);
  paint_gem(*ImGui::GetWindowDrawList(), gem_centre(control.rect), hovered);
  const ImGuiID menu = ImHashStr("meta_reset_menu", 0, control.id);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip(gui, kGemTip);
  }
  // A plain click must land in the square; with Alt held, a click anywhere on the control will do.
  const bool asked = control.clicked && ((control.interact_pointer && pointer_in(square, *control.interact_pointer)) ||
                                         held_modifiers().alt);
  toggle_popup_on_click(menu, control, asked);
  reset_menu(gui, menu, control.rect, state, osc, field, messages);
}

void meta_group_gem(GuiContext& gui, const ImRect& group, std::string_view id, uint64_t osc, OverrideField field,
                    GuiState& state, core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode) {
  if (!meta_editing(fixed_mode, meta_mode) || !differs_from_quick(state, osc, field)) return;
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::PushID(static_cast<int>(osc));
  const ImRect square = gem_square(group);
  // Taken while both ids are pushed, so that each group and oscillator gets its own menu; the pops
  // below come before its use.
  const ImGuiID menu = ImGui::GetID("meta_reset_menu");
  // The group-wide area exists only while Alt is held, so ordinary clicks still reach the controls
  // inside. Without Alt this stays a default Response.
  Response alt_click;
  if (held_modifiers().alt) {
    alt_click = sense_rect(ImGui::GetID("altclick"), group);
    if (alt_click.hovered) gui.request_pointer(platform::PointerShape::ContextMenu);
  }
  const Response gem = sense_rect(ImGui::GetID("gem"), square);
  ImGui::PopID();
  ImGui::PopID();
  paint_gem(*ImGui::GetWindowDrawList(), gem_centre(group), gem.hovered);
  if (gem.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip(gui, kGroupGemTip);
  }
  toggle_popup_on_click(menu, gem, gem.clicked);
  toggle_popup_on_click(menu, alt_click, alt_click.clicked);
  reset_menu(gui, menu, square, state, osc, field, messages);
}

void meta_reset_menu_body(GuiContext& gui, float width, GuiState& state, uint64_t osc, OverrideField field,
                          core::EngineMessageSender& messages) {
  // The zero-height item sets the menu's width, with 158 as the floor.
  ImGui::Dummy(ImVec2(std::max(width, kMenuMinWidth), 0));
  label(gui, "META OVERRIDE", 8, palette_colour(9));
  push_font(gui, kProportional, 9.5f);
  const bool reset = ImGui::Button("\u21ba  Reset to default");
  ImGui::PopFont();
  report_item(gui, "meta_reset", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) show_tooltip(gui, kResetTip);
  // The popup is closed from within its own body, so this must run between the popup's begin and
  // end, as reset_menu arranges.
  if (reset) {
    reset_to_quick(state, osc, field, messages);
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace qlr
