#pragma once
// The preview of the selected table at the top of the Tabulæ tab: the table's name and shape, and a
// strip that shows where its degrees fall in one period (a scale) or how far each of the 128 keys
// lies from equal temperament (a map). The marks are worked out here without the toolkit.

#include <array>
#include <string>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/tuning/tuning_state.hpp"

namespace qlr {

/// What the strip shows of a scale: the degrees' places in the period, 0 (the unison) to 1 (the
/// period), in the file's order; places outside 0..1 and non-finite ones are left out.
struct ScalePreviewMarks {
  std::vector<float> degrees;  ///< of the degrees before the period
  double period_cents = 1200.0;
  /// The equal-temperament grid of 100 cents inside the period, 0..1 (none past 48 lines).
  std::vector<float> grid;
};
ScalePreviewMarks scale_preview_marks(const Scale& scale);

/// Each key's distance from the 12-tone equal temperament laid from the map's own A4, in cents,
/// clamped to ±100; keys that do not sound (non-finite or ≤ 0 Hz) are NaN. A map whose A4 does not
/// sound measures from its first sounding key.
std::array<float, 128> map_preview_deviation(const KeyTable& table);

/// The line beside the name: "12 degrees · period 1200.00 c" or "AnaMark map · 128 keys".
std::string table_preview_caption(const SelectedTable& table);

/// The panel's height with its margins: the name row and the strip.
inline constexpr float kTablePreviewHeight = 56.0f;
/// The panel's body. [main-thread]
void selected_table_preview(GuiContext& gui, const SelectedTable* table);

}  // namespace qlr
