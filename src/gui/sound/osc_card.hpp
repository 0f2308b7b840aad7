#pragma once
// The oscillator card at the top of the side strip: the OSC 1 to OSC 4 tabs with their status dots and
// the selected oscillator's power button, and the shape row with the live thumbnail of its wave (morph
// and its modulation included) beside the wave-name and pitch lines. [main-thread]

#include <cstdint>
#include <functional>
#include <string>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/sound/row_context.hpp"
#include "tuning/osc_frequency.hpp"

namespace qlr {

/// The power button of the row's oscillator (drawer_osc) with its META gem. A click that lands on the
/// gem, or an Alt-click, belongs to the gem.
void osc_power_row(GuiContext& gui, const RowContext& row);
/// Whether a click on the power button may toggle: not while it belongs to a shown gem.
bool power_click_toggles(bool meta_edit, bool gem_shown, bool alt_held, ImVec2 pointer, ImVec2 gem_centre);

/// The frequency the pitch line shows. With FIXED and META both off a kept frequency_override of an
/// oscillator whose `fixed` is off is not played (the key table is), so it is not shown either.
OscFrequency pitch_line_frequency(const GuiState& state, std::uint64_t osc, bool fixed_mode, bool meta_editing);
/// "217.58 Hz · oct -1 · fine 13".
std::string pitch_line_text(double hz, std::int32_t octave, float fine);

/// The two lines beside the thumbnail; `drawer_toggle`, when given, draws the collapse/expand-all
/// button at the right end of the pitch line.
void osc_name_lines(GuiContext& gui, const RowContext& row, const std::function<void()>& drawer_toggle = {});

/// The tab row: four tabs, then the power row at the right.
void osc_tab_row(GuiContext& gui, const RowContext& row);
/// The shape row: the thumbnail and the name lines.
void osc_shape_row(GuiContext& gui, const RowContext& row, const std::function<void()>& drawer_toggle = {});
void osc_live_shape(GuiContext& gui, const RowContext& row, const std::function<void()>& drawer_toggle = {});
inline constexpr std::string_view kLiveShapeHover =
    "The live shape of this oscillator, morph included \u2014 click to open the OSCILLATOR drawer";

}  // namespace qlr

namespace qlr {
struct PanelContext;
/// The card below the side strip's title: the tab row, the framed shape row and a separator, laid out
/// from `top` across the strip's width. Returns the y below it. Nothing is drawn without a message ring.
float osc_cards(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect strip, float top);
}  // namespace qlr
