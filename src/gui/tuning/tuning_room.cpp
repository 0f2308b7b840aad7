/*
 * Draws the tuning room, a browser of the scale database, and the header row whose STVDIVM chip
 * toggles it. In each frame the search field and sector chips first edit the filter, the filter
 * becomes a list of database indices, the selection is settled onto that list, and only then are
 * the result list and detail column drawn. Filter and selection persist between frames in one
 * TuningRoomState held by GuiState. The header itself only writes GuiState fields, an open flag
 * and a sections request.
 */
#include "gui/tuning/tuning_room.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <memory>

#include "common/number_text.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/text.hpp"
#include "tuning/scale_db.hpp"

namespace qlr {

namespace {

constexpr float kHeaderRow = 18;
constexpr float kResultsMaxHeight = 260, kDegreesMaxHeight = 70;

/// Starts the next item of a wrapping row of the current window: beside the previous one `gap` apart
/// when `width` still fits, else on a new line `line_gap` below.
void wrap_next(bool first, float width, float gap, float line_gap) {
  // The first item has nothing of its own row before it, so SameLine here would attach it to
  // whatever was drawn above.
  if (first) return;
  // GetContentRegionMax is relative to the window, so the window position is added to compare it
  // with the screen cursor. With the edge at 300, a previous item ending at 250 and a gap of 3, an
  // item 50 wide would reach 303 and wraps.
  const float right = ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x;
  ImGui::SameLine(0, gap);
  if (ImGui::GetCursorScreenPos().x + width > right) {
    ImGui::NewLine();
    // NewLine has already moved down by the style's item spacing; this takes it back and puts
    // line_gap in its place.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + line_gap);
  }
}

void room_search_field(GuiContext& gui, TuningRoomState& room) {
  label(gui, "\u2315", 12.0f, palette_colour(4));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(200);
  ImGui::InputTextWithHint("##room_query", "search name, tag, story, source\u2026", &room.query);
  report_item(gui, "room_query", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (room.query.empty()) return;
  ImGui::SameLine();
  push_font(gui, kProportional, 9.5f);
  const bool clear = ImGui::SmallButton("\u2715");
  ImGui::PopFont();
  report_item(gui, "room_clear", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) show_tooltip(gui, "Clear");
  // The field has already drawn the old text in this frame, but room_results runs later and
  // searches with the empty query at once.
  if (clear) room.query.clear();
}

void room_sector_chips(GuiContext& gui, TuningRoomState& room) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
  const Rgba8 gold = palette_colour(6);
  if (hint_label(gui, "OMNIA", !room.sector, gold).clicked) room.sector.reset();
  for (std::string_view sector : kRoomSectors) {
    // Never first, because the OMNIA chip already stands in the row; the width is measured before
    // drawing to decide the wrap.
    wrap_next(false, hint_label_size(gui, sector).x, 3, 3);
    if (hint_label(gui, sector, room.sector == sector, gold).clicked) room.sector = sector_after_click(room.sector, sector);
  }
  ImGui::PopStyleVar();
}

// `index` is a position in the whole database, not in the result list, so the stored selection
// keeps its meaning when the filter changes.
void room_result_row(GuiContext& gui, TuningRoomState& room, std::size_t index) {
  const ScaleEntry& e = scale_database()[index];
  label(gui, "\u25cf", 7.0f, category_colour(e.category));
  ImGui::SameLine();
  push_font(gui, kProportional, 9.5f);
  // The index keeps the widget ids apart when two entries have the same name.
  ImGui::PushID(static_cast<int>(index));
  if (ImGui::Selectable(e.name.c_str(), room.selection == index)) room.selection = index;
  ImGui::PopID();
  ImGui::PopFont();
  report_item(gui, "room_entry_" + e.name, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void room_results_list(GuiContext& gui, TuningRoomState& room, const std::vector<std::size_t>& results) {
  if (results.empty()) {
    label(gui, "Nothing sings under this filter.", 9.0f, palette_colour(14));
    return;
  }
  // The font is pushed only to measure, so that the row height matches the size the rows are drawn
  // in.
  push_font(gui, kProportional, 9.5f);
  const float row = ImGui::GetFrameHeightWithSpacing();
  ImGui::PopFont();
  // With rows of 20 px, 5 results give 104 px, while 13 would need 264 and are held at 260, the
  // rest being reached by scrolling.
  const float height = std::min(kResultsMaxHeight, row * static_cast<float>(results.size()) + 4);
  if (ImGui::BeginChild("room_results", ImVec2(0, height), false)) {
    for (std::size_t index : results) room_result_row(gui, room, index);
  }
  // ImGui wants EndChild even when BeginChild returned false, unlike EndTable, which is called
  // only after a true BeginTable.
  ImGui::EndChild();
}

void entry_badge_row(GuiContext& gui, const ScaleEntry& e) {
  label(gui, category_word(e.category), 8.0f, category_colour(e.category));
  for (const std::string& sector : e.sectors) {
    ImGui::SameLine(0, 4);
    label(gui, "\u00b7 " + sector, 8.0f, palette_colour(14));
  }
}

void tuning_assign_labels(GuiContext& gui, const std::vector<std::string>& labels) {
  const Rgba8 colour = linear_multiply(palette_colour(14), 0.9f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
  bool first = true;
  for (const std::string& text : labels) {
    wrap_next(first, text_size(gui, kProportional, 8.0f, text).x, 4, 2);
    label(gui, text, 8.0f, colour);
    first = false;
  }
  ImGui::PopStyleVar();
}

void room_detail_column(GuiContext& gui, GuiState& state, TuningRoomState& room,
                        core::EngineMessageSender* messages) {
  if (room.selection >= scale_database().size()) return;
  const ScaleEntry& e = scale_database()[room.selection];
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect name = label(gui, e.name, 12.0f, palette_colour(5));
  report_item(gui, "room_detail_name", name);
  entry_badge_row(gui, e);
  add_space(2);
  wrapped_label(gui, e.description, 8.5f, palette_colour(14), width);
  add_space(2);
  wrapped_label(gui, "fons: " + e.subtitle, 8.0f, linear_multiply(category_colour(e.category), 0.8f), width);
  add_space(4);
  const std::vector<std::string> labels = tuning_degree_labels(e);
  label(gui, degree_count_text(labels.size()), 8.0f, palette_colour(14));
  const float line = text_size(gui, kProportional, 8.0f, "0").y + 2;
  // At most 70 px high: room for the lines the labels take, measured on the last frame's layout.
  const ImGuiID degrees_id = ImGui::GetID("room_degrees");
  // Fetched before BeginChild, so the height is kept in the outer window's storage, where the next
  // frame reads it before the child exists.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const float measured = memory->GetFloat(degrees_id, line);
  if (!labels.empty()) {
    if (ImGui::BeginChild("room_degrees", ImVec2(0, std::min(kDegreesMaxHeight, measured)), false)) {
      tuning_assign_labels(gui, labels);
      // Turns the last label's screen position into a height within the content. A bottom at 540
      // in a window at 480 scrolled by 30 gives 90, so 91 is stored and the next frame's child is
      // capped at 70 and scrolls.
      const float bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
      memory->SetFloat(degrees_id, std::max(line, bottom + 1));
    }
    ImGui::EndChild();
  }
  add_space(4);
  separator_line(gui);
  add_space(3);
  room_apply_controls(gui, state, messages, e, room.typing);
}

}  // namespace

// Creates the room's state on first use; later calls return the same object, so query, sector and
// selection outlast closing the room.
TuningRoomState& tuning_room_state(GuiState& state) {
  if (!state.tuning_room) state.tuning_room = std::make_shared<TuningRoomState>();
  return *state.tuning_room;
}

std::string_view category_word(std::uint8_t category) {
  switch (category) {
    case 1: return "TRADITIO";
    case 2: return "CALCVLVS";
    default: return "MISVRA";
  }
}

// Uses the same cases as category_word, with every value other than 1 and 2 falling to the
// default; a new category needs a case in both.
Rgba8 category_colour(std::uint8_t category) {
  switch (category) {
    case 1: return palette_colour(6);
    case 2: return palette_colour(4);
    default: return palette_colour(7);
  }
}

// Clicking the lit chip clears the filter and clicking another replaces it, so at most one sector
// is active. An empty `current` equals no chip.
std::optional<std::string> sector_after_click(const std::optional<std::string>& current, std::string_view chip) {
  if (current == chip) return std::nullopt;
  return std::string(chip);
}

std::vector<std::size_t> room_results(const TuningRoomState& room) {
  std::optional<std::string_view> sector;
  // The view points into room.sector and is used only during this call, so no copy of the string
  // is needed.
  if (room.sector) sector = *room.sector;
  return search_scale_database(room.query, sector, std::nullopt);
}

// Keeps a selection that is still listed, else takes the first result: with results 4, 9 and 12,
// selection 9 stays and 7 becomes 4. An empty list gives 0, which is only a placeholder, and the
// earlier selection is forgotten.
std::size_t settled_selection(const std::vector<std::size_t>& results, std::size_t selection) {
  if (std::find(results.begin(), results.end(), selection) != results.end()) return selection;
  return results.empty() ? 0 : results.front();
}

std::string degree_count_text(std::size_t n) { return integer_text(n) + " gradVs"; }

void tuning_page_header(GuiContext& gui, GuiState& state) {
  info_dot_button(gui,
                  "Microtonal scales for the four oscillators: pick a table, choose the root, then apply from the bar "
                  "at the bottom.");
  ImGui::SameLine();
  const Response collapse = hint_label(gui, "\u23f6", false, palette_colour(6));
  hover_text(collapse, "Collapse all sections");
  // A request of 0 collapses the sections and 1 expands them.
  if (collapse.clicked) state.tabulae_request = 0;
  ImGui::SameLine();
  const Response room = hint_label(gui, "STVDIVM", state.tuning_room_open, palette_colour(4));
  hover_text(room,
             "The tuning room \u2014 browse the scale library by sector, tag and source; apply to the masked "
             "oscillators.");
  if (room.clicked) state.tuning_room_open = !state.tuning_room_open;
  ImGui::SameLine();
  const Response expand = hint_label(gui, "\u23f7", false, palette_colour(6));
  hover_text(expand, "Expand all sections");
  if (expand.clicked) state.tabulae_request = 1;
  ImGui::SameLine();
  // The caption (3 px of space over its text) in a group of its own, so it stays in the row, its
  // text centred on the chips.
  const float top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  // Moves up by the caption's own space and one item spacing, then down by half the height left
  // over. With text 12 high and a spacing of 4 this starts at top - 4, and the caption's 3 + 4
  // bring the text to top + 3, centred in 18.
  ImGui::SetCursorPosY(top - 3 - ImGui::GetStyle().ItemSpacing.y +
                       (kHeaderRow - text_size(gui, kLapidary, 9.5f, "TVNING TABLES").y) / 2);
  section_caption(gui, "TVNING TABLES", palette_colour(8));
  ImGui::EndGroup();
}

float tuning_header_panel(GuiContext& gui, GuiState& state, ImRect region) {
  // The row plus the 4 px of window padding above and below it; the height is returned so the
  // caller can place what follows.
  constexpr float kHeight = kHeaderRow + 8;
  ImGui::SetCursorScreenPos(region.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
  if (ImGui::BeginChild("tabulae_header", ImVec2(region.GetWidth(), kHeight), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse)) {
    tuning_page_header(gui, state);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  return kHeight;
}

void tuning_room_body(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages) {
  TuningRoomState& room = tuning_room_state(state);
  room_search_field(gui, room);
  add_space(3);
  room_sector_chips(gui, room);
  add_space(4);
  separator_line(gui);
  add_space(4);
  const std::vector<std::size_t> results = room_results(room);
  // Must come before the columns, which both read the selection. A row clicked in the left column
  // then shows its details on the right in the same frame.
  room.selection = settled_selection(results, room.selection);
  if (ImGui::BeginTable("room_columns", 2, ImGuiTableFlags_SizingStretchSame)) {
    ImGui::TableNextColumn();
    room_results_list(gui, room, results);
    ImGui::TableNextColumn();
    // With no results the selection is the placeholder 0, and drawing it would show an entry that
    // the filter excludes.
    if (!results.empty()) room_detail_column(gui, state, room, messages);
    ImGui::EndTable();
  }
}

}  // namespace qlr
