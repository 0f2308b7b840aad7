#pragma once
// The modal ruler (ACTIVE GEOMETRY) under the sand plate: the plate's modes on a logarithmic axis,
// glowing where the sound excites them, the partials as teal dots and the selected oscillator's pin;
// a click on a tick pins that oscillator to the mode, Alt-click releases it.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/canvas/visual_controls.hpp"
#include "visual/core/field_record.hpp"

namespace qlr::canvas {

struct RulerMode {
  float freq = 0.0f;
  std::uint32_t m = 0, n = 0;
};

/// The plate's modes above 15 Hz in ascending frequency (square: n ≥ m only; triangle: m in steps of 3).
std::vector<RulerMode> ruler_modes(const visual::FieldMedium& medium);

/// The axis bounds for the lowest mode f₀: 0.8 f₀ (at least 15 Hz) … min(24 f₀, 14000), at least 4 × low.
struct RulerAxis {
  float lo = 15.0f, hi = 60.0f;
  float x(float f, float left, float width) const noexcept;
};
RulerAxis ruler_axis(float f0) noexcept;

/// The index of the mode nearest to px (ties keep the lower frequency) among the modes in range.
std::optional<std::size_t> nearest_mode(const std::vector<RulerMode>& modes, const RulerAxis& axis, float left,
                                        float width, float px) noexcept;

/// The ruler's rectangle under the stage square.
ImRect ruler_rect(const ImRect& canvas, const Square& stage, bool compact) noexcept;

/// Draws and runs the ruler for this frame. [main-thread]
void modal_ruler(GuiContext& gui, GuiState& s, const PanelContext& c, const OverlayFrame& f, const ImRect& r);

}  // namespace qlr::canvas
