#pragma once
// Two pieces of the tuning room's oscillator rows: the label group at the start of a row (the
// oscillator, its tuning, its META count and its fixed frequency) and the "✎" edit glyph. [main-thread]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

inline constexpr std::string_view kFixedHover =
    "Osc Fixed: locked to a fixed frequency \u2014 this oscillator IGNORES the loaded scale. Turn off 'Osc Fixed' (or "
    "use Release below) to let the scale reach it.";

/// The label's pieces as drawn, left to right: text, size, palette slot.
struct TuningLabelPart {
  std::string text;
  float size;
  int slot;
};
std::vector<TuningLabelPart> tuning_osc_label_parts(bool first_flag, bool second_flag, std::uint64_t osc,
                                                    std::string_view label, std::uint32_t meta_count,
                                                    std::optional<double> fixed_hz);

/// Draws the group at the cursor and returns the area it used.
ImRect tuning_osc_label(GuiContext& gui, bool first_flag, bool second_flag, std::uint64_t osc, std::string_view label,
                        std::uint32_t meta_count, std::optional<double> fixed_hz);

/// The "✎" button, dimmed and not clickable when `enabled` is off.
Response scale_edit_glyph(GuiContext& gui, bool enabled, Rgba8 colour);

}  // namespace qlr
