#pragma once
// The composer's degree list: one row per degree (grip, number, the value's fields, the remove button),
// reordered by dragging a row's grip onto another row or onto the zone below the last one; and the two
// rows below it that add a degree in cents or as a ratio, with SORT BY PITCH. The list's order is the
// scale: degree N is step N and the last degree is the period.
//
// The widgets are [main-thread]; the list operations are pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// What the list asks for in one frame; applied right after it is drawn, so the rows of one frame
/// always match the list they were drawn from.
struct DegreeRequests {
  /// The row whose remove button was clicked.
  std::optional<std::size_t> remove;
  /// (dragged row, row dropped on), or (dragged row, number of degrees) for the zone below the list.
  std::optional<std::pair<std::size_t, std::size_t>> move;
};

/// The hints and the scrolling list of degrees. Edits of a degree's value change it in place.
DegreeRequests degree_list(GuiContext& gui, std::vector<ScaleDegree>& degrees,
                           std::optional<std::size_t>& selection);

/// Move first (the degree lands before the row it was dropped on; a drop below the last row appends
/// it; the moved degree is selected), then remove (the selection follows its degree, and is cleared
/// when that degree is the one removed). Indices outside the list are ignored.
void apply_degree_requests(std::vector<ScaleDegree>& degrees, std::optional<std::size_t>& selection,
                           const DegreeRequests& requests);

/// Sorts by cents, lowest first, in the IEEE 754 total order, keeping equal degrees in their order.
void sort_by_pitch(std::vector<ScaleDegree>& degrees);

/// The ADD CENTS row: the value field and its button; the new degree when the button was clicked.
std::optional<ScaleDegree> add_cents_row(GuiContext& gui, double& add_cents);

/// The ADD RATIO row with SORT BY PITCH (which sorts `degrees` in place); the new degree when ADD
/// RATIO was clicked.
std::optional<ScaleDegree> add_ratio_row(GuiContext& gui, std::uint32_t& numerator, std::uint32_t& denominator,
                                         std::vector<ScaleDegree>& degrees);

}  // namespace qlr
