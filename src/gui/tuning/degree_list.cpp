/*
 * Draws a scale's degrees as an editable list, with rows for adding and sorting, and carries out
 * moves and removals. An edited cents value or ratio term goes into the vector while its row is
 * drawn, but moves and removals come back as requests, because the rows are still being walked by
 * index. apply_degree_requests therefore belongs after degree_list has returned. A dragged row
 * travels as its index in the toolkit's drag payload. The add rows return a new degree without
 * inserting it, whereas sorting takes effect at once.
 */
#include "gui/tuning/degree_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "common/numeric.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "platform/x11/x11_window.hpp"
#include "tuning/text.hpp"

namespace qlr {

namespace {

constexpr float kRowHeight = 18.0f;
constexpr float kDropZoneHeight = 10.0f;
constexpr float kListMaxHeight = 240.0f;
constexpr float kGap = 4.0f;
// Source and targets must use this same type name, or the toolkit does not match the payload to
// the target.
constexpr const char* kPayload = "QLR_DEGREE_ROW";
constexpr double kMinCents = 0.01, kMaxCents = 4800.0;
// The type has to match ImGuiDataType_U64, since the drag field reads its limits through untyped
// pointers.
constexpr std::uint64_t kMinTerm = 1, kMaxTerm = 9999;

Rgba8 slot(int n) { return palette_colour(n); }
Rgba8 slot_at(int n, float strength) { return linear_multiply(palette_colour(n), strength); }

/// The IEEE 754 total order of doubles as a signed integer key: negative values below positive ones,
/// -0 below +0, NaNs at the ends by their sign.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  // For a negative number the shifts give a mask of every bit but the sign, so the XOR reverses
  // the order of the negatives; for others the mask is 0. Thus -0.0 becomes -1 and +0.0 stays 0.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

/// Pushes the font and the frame padding that make the toolkit's fields `height` high.
void push_field_style(GuiContext& gui, float font, float height) {
  push_font(gui, kProportional, font);
  // The font size is read after the push, so it is the new font's. A field is as high as its font
  // plus twice the padding: height 14 with a font size of 9 gives 2.5 above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, std::max(0.0f, (height - ImGui::GetFontSize()) / 2)));
}
void pop_field_style() {
  ImGui::PopStyleVar();
  ImGui::PopFont();
}

/// An integer drag field for a ratio term at the cursor; true when it changed. A term beyond the range
/// (a loaded scale may hold one) is shown as it is; only a change is kept within the range.
bool term_field(GuiContext& gui, const char* id, std::uint64_t& value, float width, float height, float font) {
  push_field_style(gui, font, height);
  ImGui::SetNextItemWidth(width);
  const bool changed =
      ImGui::DragScalar(id, ImGuiDataType_U64, &value, 0.25f, &kMinTerm, &kMaxTerm, "%llu", ImGuiSliderFlags_AlwaysClamp);
  pop_field_style();
  if (changed) value = safe_clamp(value, kMinTerm, kMaxTerm);
  return changed;
}

/// The same over a 32-bit value (the add row's fields).
bool term_field(GuiContext& gui, const char* id, std::uint32_t& value, float width, float height, float font) {
  std::uint64_t wide = value;
  const bool changed = term_field(gui, id, wide, width, height, font);
  // The narrowing loses nothing, as a changed term is at most 9999.
  if (changed) value = static_cast<std::uint32_t>(wide);
  return changed;
}

/// A cents drag field at the cursor; true when it changed.
bool cents_field(GuiContext& gui, const char* id, double& value, float width, float height, float font, float speed) {
  push_field_style(gui, font, height);
  ImGui::SetNextItemWidth(width);
  const bool changed = ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &kMinCents, &kMaxCents,
                                         "%.3f \u00a2", ImGuiSliderFlags_AlwaysClamp);
  pop_field_style();
  // Runs even without an edit, so a caller that must keep an out-of-range value passes a copy.
  value = safe_clamp(value, kMinCents, kMaxCents);
  return changed;
}

/// Text at size points in colour, its left edge at x, vertically centred on cy.
void text_at(GuiContext& gui, ImDrawList& dl, float x, float cy, float size, Rgba8 colour, std::string_view text) {
  const ImVec2 t = text_size(gui, kProportional, size, text);
  draw_text(gui, dl, kProportional, size, ImVec2(x, cy - t.y / 2), colour, text);
}

/// The 1.5-px drop line along a rectangle's top edge.
void drop_line(ImDrawList& dl, const ImRect& r) {
  dl.AddLine(ImVec2(r.Min.x, r.Min.y + 0.75f), ImVec2(r.Max.x, r.Min.y + 0.75f), slot(10).packed(), 1.5f);
}

/// The row index a dragged degree carries, when the payload over `target` is one; `delivered` tells
/// whether the pointer was released over it in this frame.
std::optional<std::size_t> dragged_over(const ImRect& target, ImGuiID id, bool& delivered) {
  delivered = false;
  if (!ImGui::BeginDragDropTargetCustom(target, id)) return std::nullopt;
  std::optional<std::size_t> from;
  // Peeking returns the payload while it merely hovers, which the drop line needs, and suppresses
  // the toolkit's own target rectangle. The release is told apart by IsDelivery below.
  if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload, ImGuiDragDropFlags_AcceptPeekOnly)) {
    // The size is checked before the copy, so that exactly one index is read.
    if (p->DataSize == sizeof(std::size_t)) {
      std::size_t index = 0;
      std::memcpy(&index, p->Data, sizeof index);
      from = index;
      delivered = p->IsDelivery();
    }
  }
  ImGui::EndDragDropTarget();
  return from;
}

/// The six dots of a grip.
void paint_grip(ImDrawList& dl, const ImRect& grip, Rgba8 colour) {
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col) {
      dl.AddCircleFilled(ImVec2(grip.Min.x + 4 + 4.5f * static_cast<float>(col), grip.Min.y + 3.5f + 3.6f * static_cast<float>(row)),
                         0.9f, colour.packed(), 8);
    }
  }
}

/// One degree's row inside the list window; fills the requests.
void degree_row(GuiContext& gui, std::vector<ScaleDegree>& degrees, std::size_t i,
                std::optional<std::size_t>& selection, DegreeRequests& requests) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect row(at, ImVec2(at.x + width, at.y + kRowHeight));
  // Reserves the whole row in the layout; everything after is placed over it at explicit
  // positions.
  ImGui::Dummy(row.GetSize());
  // Marks the layout just past the reserved row. The fields below move the cursor, and the restore
  // at the end brings it back so that the next row follows directly.
  const LayoutMark after;
  const float cy = row.GetCenter().y;
  const std::string number = std::to_string(i + 1);
  report_item(gui, "degree_row_" + number, row);

  if (selection == i) {
    dl.AddRectFilled(row.Min, row.Max, slot_at(4, 0.10f).packed(), 3.0f);
    dl.AddRectFilled(row.Min, ImVec2(row.Min.x + 2, row.Max.y), slot_at(4, 0.80f).packed(), 1.0f);
  }

  // The remove button at the right end.
  const ImRect remove(ImVec2(row.Max.x - 14, cy - 7), ImVec2(row.Max.x, cy + 7));
  const Response remove_r = sense_rect(ImGui::GetID("remove"), remove);
  draw_text_centred(gui, dl, kProportional, 8.5f, remove.GetCenter(), slot(14), "\u2715");
  report_item(gui, "degree_remove_" + number, remove);
  hover_text(remove_r, "Remove this degree");
  // Only noted here: erasing now would shift the rows still to be drawn and leave this one's index
  // stale.
  if (remove_r.clicked) requests.remove = i;

  // The grip: the drag source.
  const ImRect grip(ImVec2(row.Min.x, cy - 7), ImVec2(row.Min.x + 12, cy + 7));
  const Response grip_r = sense_rect(ImGui::GetID("grip"), grip);
  report_item(gui, "degree_grip_" + number, grip);
  // The toolkit takes the last submitted item as the source, so no other widget may come between
  // the grip and this call.
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    ImGui::SetDragDropPayload(kPayload, &i, sizeof i);
    ImGui::EndDragDropSource();
  }
  // Keeps the grip lit during a drag, when the pointer may already have left it.
  const bool dragging_this = grip_r.held && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  if (grip_r.hot()) gui.request_pointer(platform::PointerShape::Grab);
  paint_grip(dl, grip, grip_r.hot() || dragging_this ? slot(4) : slot_at(14, 0.60f));

  // The number, right-aligned in two digits' width at the cell's right.
  float x = grip.Max.x + kGap;
  {
    const float two = text_size(gui, kProportional, 8.5f, "00").x;
    const float w = text_size(gui, kProportional, 8.5f, number).x;
    // The right edge falls at x + 18 whenever two digits fit in 18. If "00" is 10 wide and the
    // number 5, the text starts at x + 13; a three-digit number grows to the left.
    text_at(gui, dl, x + std::max(0.0f, 18 - two) + two - w, cy, 8.5f, slot(14), number);
  }
  x += 18 + kGap;

  ScaleDegree& degree = degrees[i];
  if (auto* ratio = std::get_if<ScaleDegree::Ratio>(&degree.value)) {
    // A zero term shows, and is kept on a change, as 1; the other term of a change stays exact.
    std::uint64_t num = std::max<std::uint64_t>(ratio->numerator, 1);
    std::uint64_t den = std::max<std::uint64_t>(ratio->denominator, 1);
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 7));
    bool changed = term_field(gui, "##num", num, 34, 14, 9.0f);
    report_item(gui, "degree_num_" + number, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    x += 34 + kGap;
    text_at(gui, dl, x, cy, 9.5f, slot(14), "/");
    x += text_size(gui, kProportional, 9.5f, "/").x + kGap;
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 7));
    // The field is called before the `||`, so it is drawn even when the numerator has just
    // changed.
    changed = term_field(gui, "##den", den, 34, 14, 9.0f) || changed;
    x += 34 + kGap;
    // Both terms are written before the cents are worked out, so the text beside them matches the
    // edit in the same frame.
    if (changed) *ratio = ScaleDegree::Ratio{num, den};
    const std::string cents = "= " + tuning::format_fixed(degree.cents(), 1) + " \u00a2";
    text_at(gui, dl, x, cy, 8.0f, slot(14), cents);
    x += text_size(gui, kProportional, 8.0f, cents).x + kGap;
  } else {
    auto& cents = std::get<ScaleDegree::Cents>(degree.value);
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 7));
    // A copy, because cents_field clamps its argument even when untouched: a stored 5000 would
    // otherwise become 4800 merely by being drawn.
    double value = cents.value;
    if (cents_field(gui, "##cents", value, 76, 14, 9.0f, 0.5f)) cents.value = value;
    report_item(gui, "degree_cents_" + number, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    x += 76 + kGap;
  }
  if (i + 1 == degrees.size()) {
    text_at(gui, dl, x, cy, 8.0f, slot(4), "\u2014 formal octave");
    report_item(gui, "formal_octave", ImRect(ImVec2(x, row.Min.y), ImVec2(remove.Min.x, row.Max.y)));
  }

  // A press on the row (not on its remove button) selects it.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() &&
      row.Contains(ImGui::GetIO().MousePos) && !remove.Contains(ImGui::GetIO().MousePos)) {
    selection = i;
  }

  // A dragged row over this one: the drop line, and the move on release.
  bool delivered = false;
  if (const std::optional<std::size_t> from = dragged_over(row, ImGui::GetID("drop"), delivered)) {
    if (*from != i) drop_line(dl, row);
    // The target counts positions before the dragged row is taken out and means "in front of row
    // i". Dropping a row on itself also gives a request, which leaves the order as it was.
    if (delivered) requests.move = std::pair{*from, i};
  }
  after.restore();
}

}  // namespace

// Returns at most one move and one removal per call, for apply_degree_requests to carry out. The
// selection, in contrast, is changed directly by a press on a row.
DegreeRequests degree_list(GuiContext& gui, std::vector<ScaleDegree>& degrees,
                           std::optional<std::size_t>& selection) {
  const float width = ImGui::GetContentRegionAvail().x;
  wrapped_label(gui,
                "Drag \u283f to reorder \u2014 the order IS the scale: degree N is step N, the LAST one is the formal "
                "octave.",
                7.5f, slot(14), width);
  if (degrees.empty()) {
    wrapped_label(gui, "Empty \u2014 add degrees below (cents or ratios); add 2/1 last for a classic octave.", 8.0f,
                  slot(14), width);
  }
  DegreeRequests requests;
  // The drop strip counts towards the height: five degrees need 5 * 18 + 10 = 100, while thirteen
  // need 244 and scroll within the 240 limit.
  const float content = static_cast<float>(degrees.size()) * kRowHeight + (degrees.empty() ? 0.0f : kDropZoneHeight);
  // No vertical spacing, so that rows touch and their sum equals the content height worked out
  // above.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImVec2 list_at = ImGui::GetCursorScreenPos();
  const float height = std::min(kListMaxHeight, content);
  // The toolkit reads a height of 0 as "fill the rest of the space", so an empty list asks for 1
  // instead.
  if (ImGui::BeginChild("composer_degrees", ImVec2(width, std::max(height, 1.0f)), false,
                        ImGuiWindowFlags_NoBackground)) {
    for (std::size_t i = 0; i < degrees.size(); ++i) {
      // The index keeps the widget ids of different rows apart, since each row uses the same names
      // such as "grip" and "##num".
      ImGui::PushID(static_cast<int>(i));
      degree_row(gui, degrees, i, selection, requests);
      ImGui::PopID();
    }
    if (!degrees.empty()) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImRect zone(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + kDropZoneHeight));
      ImGui::Dummy(zone.GetSize());
      report_item(gui, "degree_drop_zone", zone);
      bool delivered = false;
      if (const std::optional<std::size_t> from = dragged_over(zone, ImGui::GetID("drop_zone"), delivered)) {
        drop_line(*ImGui::GetWindowDrawList(), zone);
        // A target equal to the size means after the last row; no row can offer that position, as
        // dropping on one inserts in front of it.
        if (delivered) requests.move = std::pair{*from, degrees.size()};
      }
    }
  }
  // Needed whatever BeginChild returned, unlike most of the toolkit's begin and end pairs.
  ImGui::EndChild();
  report_item(gui, "degree_list", ImRect(list_at, ImVec2(list_at.x + width, list_at.y + height)));
  ImGui::PopStyleVar(2);
  return requests;
}

// Indices beyond the list are ignored. The move runs before the removal, and each keeps the
// selection in step with the vector.
void apply_degree_requests(std::vector<ScaleDegree>& degrees, std::optional<std::size_t>& selection,
                           const DegreeRequests& requests) {
  if (requests.move && requests.move->first < degrees.size()) {
    auto [from, to] = *requests.move;
    // Copied out first, because the erase would leave a reference pointing at another degree or
    // past the end.
    const ScaleDegree moved = degrees[from];
    degrees.erase(degrees.begin() + static_cast<std::ptrdiff_t>(from));
    // Taking the row out shifts later positions down by one. Moving row 1 to target 3 inserts at
    // 2, right in front of the former row 3; moving it to target 5 in a list of five inserts at 4,
    // the new end.
    if (from < to) --to;
    const std::size_t at = std::min(to, degrees.size());
    degrees.insert(degrees.begin() + static_cast<std::ptrdiff_t>(at), moved);
    // The moved degree becomes the selected one, whichever row was selected before.
    selection = at;
  }
  if (requests.remove && *requests.remove < degrees.size()) {
    const std::size_t r = *requests.remove;
    degrees.erase(degrees.begin() + static_cast<std::ptrdiff_t>(r));
    if (selection) {
      if (*selection == r) {
        selection.reset();
      } else if (*selection > r) {
        // The selected degree has slid down: with 4 selected, removing row 1 makes it 3.
        --*selection;
      }
    }
  }
}

// Stable, so degrees of equal pitch keep their order. The integer key also gives NaN a fixed
// place; a plain `<` on doubles would break the strict ordering that the sort requires.
void sort_by_pitch(std::vector<ScaleDegree>& degrees) {
  std::stable_sort(degrees.begin(), degrees.end(), [](const ScaleDegree& a, const ScaleDegree& b) {
    return total_order_key(a.cents()) < total_order_key(b.cents());
  });
}

// `add_cents` keeps the field's value between frames and is not reset by adding, so another click
// gives the same degree again. Returns nothing unless the label was clicked in this frame.
std::optional<ScaleDegree> add_cents_row(GuiContext& gui, double& add_cents) {
  double value = add_cents;
  if (cents_field(gui, "##add_cents", value, 64, 16, 9.5f, 1.0f)) add_cents = value;
  report_item(gui, "add_cents_field", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  const Response add = hint_label(gui, "ADD CENTS", false, slot(4));
  if (add.clicked) return ScaleDegree::cents_of(add_cents);
  return std::nullopt;
}

// The two outcomes differ: a new ratio is only returned, while the sort reorders `degrees` here.
// The caller should therefore not hold indices into the list across this call.
std::optional<ScaleDegree> add_ratio_row(GuiContext& gui, std::uint32_t& numerator, std::uint32_t& denominator,
                                         std::vector<ScaleDegree>& degrees) {
  term_field(gui, "##add_num", numerator, 30, 16, 9.5f);
  report_item(gui, "add_ratio_num", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  label(gui, "/", 10.0f, slot(14));
  ImGui::SameLine();
  term_field(gui, "##add_den", denominator, 30, 16, 9.5f);
  report_item(gui, "add_ratio_den", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  std::optional<ScaleDegree> added;
  // Reads the terms after both fields have run, so an edit made in this frame is included.
  if (hint_label(gui, "ADD RATIO", false, slot(4)).clicked) added = ScaleDegree::ratio_of(numerator, denominator);
  ImGui::SameLine();
  const Response sort = hint_label(gui, "SORT BY PITCH", false, slot(4));
  hover_text(sort, "Reorders the degrees from lowest to highest \u2014 the classic ascending scale.");
  if (sort.clicked) sort_by_pitch(degrees);
  return added;
}

}  // namespace qlr
