/*
 * Builds a heading row from a two-column table: the caption stretches on the left and an info dot
 * keeps a fixed width on the right. Both public functions pass their caption drawing as a callable
 * to row_with_info, which does the layout, so they differ only in caption style and in the space
 * around the row.
 */
#include "gui/canvas/option_headings.hpp"

#include <imgui.h>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::canvas {

namespace {

constexpr float kDotSide = 18.0f;

/// A row of the full width: the caption on the left taking what the info dot leaves, the dot at the right end.
/// The dot is reported under the caption's own text.
template <typename Caption>
void row_with_info(GuiContext& gui, std::string_view caption_text, std::string_view explanation, Caption caption) {
  const ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadInnerX | ImGuiTableFlags_NoPadOuterX;
  // The end pointer is passed because a string_view need not end in a null character. Rows with
  // the same caption in one ID scope would share their IDs.
  ImGui::PushID(caption_text.data(), caption_text.data() + caption_text.size());
  if (ImGui::BeginTable("heading_row", 2, flags, ImVec2(ImGui::GetContentRegionAvail().x, 0))) {
    ImGui::TableSetupColumn("caption", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("info", ImGuiTableColumnFlags_WidthFixed, kDotSide);
    ImGui::TableNextRow(0, ImGui::GetFrameHeight());
    ImGui::TableSetColumnIndex(0);
    // Centres a caption 14 high: a frame height of 22 moves it down by 4. Lower frames leave it at
    // the top.
    const float offset = (ImGui::GetFrameHeight() - 14.0f) / 2;
    if (offset > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
    caption();
    ImGui::TableSetColumnIndex(1);
    const float dot_offset = (ImGui::GetFrameHeight() - kDotSide) / 2;
    if (dot_offset > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + dot_offset);
    report_item(gui, caption_text, info_dot_button(gui, explanation).rect);
    // EndTable belongs to a BeginTable that returned true, while PopID must run in either case to
    // balance the PushID.
    ImGui::EndTable();
  }
  ImGui::PopID();
}

}  // namespace

void section_heading_with_info(GuiContext& gui, std::string_view caption, std::string_view explanation) {
  add_space(4);
  row_with_info(gui, caption, explanation, [&] { underlined_heading(gui, caption); });
  add_space(2);
}

void section_caption_with_info(GuiContext& gui, std::string_view caption, std::string_view explanation,
                               Rgba8 colour) {
  row_with_info(gui, caption, explanation, [&] { section_caption(gui, caption, colour); });
}

}  // namespace qlr::canvas
