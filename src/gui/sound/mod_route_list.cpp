// The MODULATION MATRIX section: every route of the sound with a source, each with its enable dot,
// source, destination and depth, and the button that opens the Mod tab.

#include <array>

#include "core/engine_messages.hpp"
#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "state/mod_names.hpp"

namespace qlr::sound {

namespace {

/// The sources' colours (ids 1 to 13); palette slot 14 for every other id.
Rgba8 source_colour(uint8_t source) {
  // Index 0 belongs to source 1. The range check below comes before the lookup, so ids 0 and 14
  // never reach the array.
  static constexpr std::array<uint32_t, 13> kColours{0xE4BC5C, 0x60C6D6, 0xAC84DC, 0x8CC676, 0xE68E54,
                                                     0xDB789E, 0xCEAC64, 0x78CDAA, 0x6EAADC, 0xC8A0E6,
                                                     0xECCE78, 0xE2806E, 0x84D6C4};
  if (source < 1 || source > 13) return palette_colour(14);
  // The shift makes room for a full alpha byte: source 1 turns 0xE4BC5C into 0xE4BC5CFF.
  return rgba_hex(kColours[source - 1] << 8 | 0xFF);
}

// Call this after writing to the patch's matrix: the message carries the whole matrix as it stands
// at that moment, not just the edited route.
void routes_changed(const DrawerContext& c) {
  c.state.patch_changed = true;
  c.state.unsaved_edits = true;
  push_engine_message(c.messages, engine::msg::SetModRoutes{c.state.patch.mod_matrix});
}

// Draws one route and writes edits back to the matrix by slot number. That number is the index in
// the matrix, not the position in the visible list, so it also keeps the widget ids of a route
// stable when routes before it come or go.
void mod_route_row(GuiContext& gui, const DrawerContext& c, const FlaggedSlot& flagged) {
  const ModRouting& route = flagged.route;
  ImGui::PushID(static_cast<int>(flagged.slot));
  const Rgba8 colour = source_colour(route.source);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const Response dot = allocate_response("route_dot", ImVec2(10, 14));
  report_item(gui, "route_dot:" + std::to_string(flagged.slot), dot.rect);
  if (route.enabled) {
    dl.AddCircleFilled(dot.rect.GetCenter(), 2.6f, colour.packed(), 12);
  } else {
    dl.AddCircle(dot.rect.GetCenter(), 2.6f, linear_multiply(colour, 0.5f).packed(), 12, 1.0f);
  }
  hover_text(dot, route.enabled ? "Bypass" : "Re-enable");
  if (dot.clicked) {
    c.state.patch.mod_matrix[flagged.slot].enabled = !route.enabled;
    routes_changed(c);
  }
  ImGui::SameLine();
  label(gui, mod_source_name(route.source), 8.5f, route.enabled ? colour : linear_multiply(colour, 0.5f));
  ImGui::SameLine();
  label(gui, "\u2192", 8.5f, palette_colour(14));
  ImGui::SameLine();
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(74, 14));
    // The 74 × 14 box is reserved before the name is drawn, and the clip cuts a long name at its
    // edge, so the depth field stays where it is. A text 10 px high starts 2 px down.
    dl.PushClipRect(at, ImVec2(at.x + 74, at.y + 14), true);
    const std::string dest = mod_dest_name(route.dest);
    const ImVec2 ts = text_size(gui, kProportional, 8.0f, dest);
    draw_text(gui, dl, kProportional, 8.0f, ImVec2(at.x, at.y + (14 - ts.y) / 2), palette_colour(route.enabled ? 13 : 14),
              dest);
    dl.PopClipRect();
  }
  ImGui::SameLine();
  float depth = route.depth;
  ImGui::SetNextItemWidth(42);
  push_font(gui, kProportional, 8.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 1));
  // The drag edits a local value, and the patch is written only on a change. AlwaysClamp also
  // holds values typed into the field to -1..1.
  const bool changed = ImGui::DragFloat("##depth", &depth, 0.01f, -1.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  report_item(gui, "route_depth:" + std::to_string(flagged.slot), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (changed) {
    c.state.patch.mod_matrix[flagged.slot].depth = safe_clamp(depth, -1.0f, 1.0f);
    routes_changed(c);
  }
  ImGui::PopID();
}

}  // namespace

// Keeps matrix order and skips slots with source 0: sources 0, 3, 0, 5 give slots 1 and 3.
// Bypassed routes and routes with zero depth stay in the list, so they can still be switched on or
// adjusted.
std::vector<FlaggedSlot> collect_flagged_slots(const ModMatrix& matrix) {
  std::vector<FlaggedSlot> out;
  for (size_t i = 0; i < matrix.size(); ++i) {
    if (matrix[i].source != 0) out.push_back({i, matrix[i]});
  }
  return out;
}

void mod_route_list(GuiContext& gui, const DrawerContext& c) {
  add_space(2);
  // Collected once before the rows are drawn. The rows change only the enable flag and the depth,
  // never the source, so an edit cannot alter which routes belong in the list.
  const std::vector<FlaggedSlot> used = collect_flagged_slots(c.state.patch.mod_matrix);
  if (used.empty()) label(gui, "Empty \u2014 drag a handle from the MOD panel.", 8.0f, palette_colour(14));
  for (const FlaggedSlot& f : used) mod_route_row(gui, c, f);
  static constexpr const char* kOpen = "+ open MOD";
  const ImVec2 ts = text_size(gui, kProportional, 8.5f, kOpen);
  const Response open = allocate_response("open_mod", ImVec2(ts.x + 10, ts.y + 4));
  report_item(gui, kOpen, open.rect);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  stroke_rect(dl, open.rect, slot_u32(4, 0.3f), 3.0f, 1.0f, StrokeKind::Inside);
  draw_text_centred(gui, dl, kProportional, 8.5f, open.rect.GetCenter(), palette_colour(4), kOpen);
  if (open.clicked) c.state.codex_tab = 2;
}

}  // namespace qlr::sound
