/*
 * Draws modulation routes as rows of small controls, one row per slot of mod_matrix, and passes
 * the edits on to the shared route functions. connection_row and dest_route_row differ only in the
 * label that route_row draws for them. A row addresses its route by slot index, so a removal is
 * handed back through pending_removal and carried out by the caller once its loop is over.
 */
#include "gui/widgets/mod_connections.hpp"

#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "state/mod_names.hpp"

namespace qlr {

namespace {

constexpr std::string_view kNativeTip = "Native polarity \u2014 click to cycle MIRROR (\u00b1) and UNI (+)";

// Reserves a fixed cell at the layout cursor for something drawn by hand. The rectangle is taken
// before ItemSize, which moves the cursor on. With a null out the cell senses no input and id is
// unused.
ImRect take_cell(const char* id, ImVec2 size, Response* out) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  ImGui::ItemSize(size);
  if (out) *out = sense_rect(ImGui::GetID(id), rect);
  return rect;
}

// Without a cell the text takes its natural width and is lowered to line up with framed widgets.
// With a cell it is centred and clipped, so a long name cannot push the controls after it out of
// their columns.
void row_label(GuiContext& gui, std::string_view text, float size, Rgba8 colour, std::optional<ImVec2> cell) {
  if (!cell) {
    ImGui::AlignTextToFramePadding();
    label(gui, text, size, colour);
    return;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect rect = take_cell("##label", *cell, nullptr);
  // ID 0 registers the label as an item that cannot be activated or focused.
  ImGui::ItemAdd(rect, 0);
  // The last argument intersects the cell with the clip rectangle already in force, so a row
  // scrolled partly out of view stays cut off at the window's edge.
  window->DrawList->PushClipRect(rect.Min, rect.Max, true);
  draw_text_centred(gui, *window->DrawList, kProportional, size, rect.GetCenter(), colour, text);
  window->DrawList->PopClipRect();
}

}  // namespace

PolarityLook polarity_look(std::uint8_t pol) noexcept {
  switch (pol) {
    case 0: return {"\u00b7", 14, kNativeTip};
    case 1: return {"\u00b1", 7, "MIRROR: unipolar source swings both ways around the base value"};
    case 2: return {"+", 7, "UNI: bipolar source pushes one way only (0..1)"};
    // An unknown stored value gets the native dot and tooltip, but with palette slot 7 where 0
    // uses 14.
    default: return {"\u00b7", 7, kNativeTip};
  }
}

// Only reports the click; the caller changes the route. The dot is filled while the route is
// enabled and a hollow ring while it is bypassed.
bool route_bypass_toggle(GuiContext& gui, bool enabled, Rgba8 colour) {
  Response r;
  const ImRect rect = take_cell("bypass", ImVec2(14, 14), &r);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 c = rect.GetCenter();
  if (enabled) {
    dl.AddCircleFilled(c, 4.2f, u32_of(colour), 16);
    dl.AddCircle(c, 4.2f, IM_COL32(0, 0, 0, 150), 16, 0.8f);
  } else {
    dl.AddCircle(c, 4.2f, u32_of(linear_multiply(palette_colour(14), 0.7f)), 16, 1.2f);
  }
  if (r.hovered) {
    dl.AddCircle(c, 6.0f, u32_of(palette_colour(14)), 20, 0.8f);
    gui.request_pointer(platform::PointerShape::Hand);
  }
  hover_text(r, enabled ? "Bypass the modulation" : "Re-enable the modulation");
  return r.clicked;
}

Response route_remove_button(GuiContext& gui) {
  Response r;
  const ImRect rect = take_cell("remove", ImVec2(14, 14), &r);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 c = rect.GetCenter();
  const ImU32 colour = u32_of(palette_colour(r.hovered ? 11 : 14));
  dl.AddLine(ImVec2(c.x - 3.4f, c.y - 3.4f), ImVec2(c.x + 3.4f, c.y + 3.4f), colour, 1.4f);
  dl.AddLine(ImVec2(c.x - 3.4f, c.y + 3.4f), ImVec2(c.x + 3.4f, c.y - 3.4f), colour, 1.4f);
  if (r.hovered) gui.request_pointer(platform::PointerShape::Hand);
  hover_text(r, "Remove the connection");
  return r;
}

void route_depth_field(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index) {
  // The drag field edits a local copy, and the matrix changes only through set_route_depth.
  float depth = state.patch.mod_matrix[index].depth;
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 1.5f));
  ImGui::SetNextItemWidth(42);
  // The speed is 0.01 per pixel, so dragging 25 pixels adds about 0.25. AlwaysClamp holds typed
  // numbers to -1..1 too, not just dragged ones.
  const bool changed = ImGui::DragFloat("##depth", &depth, 0.01f, -1.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  // Must run while the drag field is still the last item, since that is the item whose rectangle
  // is read.
  report_item(gui, "route_depth", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleVar();
  ImGui::PopFont();
  if (changed) set_route_depth(state, messages, index, depth);
}

void mod_polarity_button(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index) {
  const PolarityLook look = polarity_look(state.patch.mod_matrix[index].pol);
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(look.slot)));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  // ImGui hides the text from ## on but hashes the whole string for the ID. The index pushed by
  // route_row keeps the buttons of different rows apart.
  const std::string text = std::string(look.text) + "##pol";
  const bool clicked = ImGui::Button(text.c_str(), ImVec2(16, 16));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // Shown after the pops, so the tooltip does not inherit the button's font, text colour and zero
  // padding.
  if (hovered) show_tooltip(gui, look.tooltip);
  if (clicked) cycle_route_polarity(state, messages, index);
}

namespace {

void route_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index,
               std::optional<std::size_t>& pending_removal, bool by_destination) {
  // A copy taken before the row is drawn: after a click on the bypass dot, the label still shows
  // the old state in this frame and the new one in the next.
  const ModRouting route = state.patch.mod_matrix[index];
  const Rgba8 colour = mod_source_colour(route.source);
  // The cells use the same ID strings in each row; without the index their IDs would collide and a
  // click could reach the wrong route.
  ImGui::PushID(static_cast<int>(index));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
  if (route_bypass_toggle(gui, route.enabled, colour)) toggle_route_bypass(state, messages, index);
  ImGui::SameLine();
  if (by_destination) {
    row_label(gui, mod_dest_name(route.dest), 9.0f, palette_colour(route.enabled ? 13 : 14), ImVec2(88, 16));
  } else {
    row_label(gui, mod_source_name(route.source), 10.0f, route.enabled ? colour : palette_colour(14), std::nullopt);
  }
  ImGui::SameLine();
  route_depth_field(gui, state, messages, index);
  ImGui::SameLine();
  mod_polarity_button(gui, state, messages, index);
  ImGui::SameLine();
  if (route_remove_button(gui).clicked) pending_removal = index;
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace

void connection_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index,
                    std::optional<std::size_t>& pending_removal) {
  route_row(gui, state, messages, index, pending_removal, true);
}

void dest_route_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index,
                    std::optional<std::size_t>& pending_removal) {
  route_row(gui, state, messages, index, pending_removal, false);
}

void source_connections_list(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                             std::uint8_t source) {
  const RouteList list = collect_matching_indices(state.patch.mod_matrix, source);
  if (list.empty()) {
    label(gui, "No connections \u2014 drag the handle onto a control.", 8.5f, palette_colour(14));
    return;
  }
  std::optional<std::size_t> pending;
  for (const std::uint8_t i : list.items()) connection_row(gui, state, messages, i, pending);
  if (pending) {
    // Clearing is done without the message sender, so commit_routes follows to pass the changed
    // table on.
    clear_route(state, *pending);
    commit_routes(state, messages);
  }
}

}  // namespace qlr
