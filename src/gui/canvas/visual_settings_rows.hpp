#pragma once
// The rows that edit the persisted visual settings outside the canvas's drawers: the options page's
// size limits, sand dose and multi-tone choice, the "Style" chips that the LVMEN drawer shares, the
// caption cell every visual row starts with, and the size chip of the capture options.
//
// The rows write the record through the exclusive guard their caller holds; none of them locks.
// [main-thread]

#include <cstdint>
#include <functional>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "state/visual_settings.hpp"

namespace qlr::canvas {

/// The caption cell: the caption at 9.5 pt in palette slot 14 in a 54 × 16 cell; the control follows on
/// the same line. The caption is centred across `row_height`, the height of that control, when it is
/// taller than the cell.
void row_caption(GuiContext& gui, std::string_view caption, float row_height = 16);

/// One row routine inside one horizontal line (the available width, the interaction height, items
/// vertically centred); returns what the routine returns.
using RowRoutine = std::function<Response(GuiContext&, std::string_view caption)>;
Response labeled_row(GuiContext& gui, std::string_view caption, const RowRoutine& row);

/// The range of the "Max sand" and "Max liquid" rows, in centimetres.
inline constexpr float kMaxSizeLowCm = 20.0f, kMaxSandHighCm = 100.0f, kMaxLiquidHighCm = 50.0f;

/// The upper end of the Size sliders for sand or liquid: the stored maximum brought into its row's
/// range, as the options page shows it, so that the page, MATERIA's Size row and the medium read one
/// limit even while a value outside the range (from an older preset) stays stored.
float size_limit_cm(const VisualSettings& v, bool liquid);

/// "Max sand" (20 … 100 cm), "Max liquid" (20 … 50 cm), "Sand" (0.5 … 1.5 ×), a 6-point gap, then
/// "Multi-tone" (PHYSICAL / MORPH), each through `labeled_row`. Lengths follow `imperial`.
void materia_settings_rows(GuiContext& gui, VisualSettings& v, bool imperial);

/// "Style": CLASSIC while `photo_mode` is false, PHOTO while it is true; a click writes at once.
Response style_row(GuiContext& gui, std::string_view caption, VisualSettings& v);

}  // namespace qlr::canvas
