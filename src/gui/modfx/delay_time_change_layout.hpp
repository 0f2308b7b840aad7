#pragma once
// The TIME CHANGE selector's geometry and texts without a window: where its box and rows go in the
// area it is given, whether the pictograms fit, the S-curve pictogram's points, the title's letter
// spacing and the glide or fade readout.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace qlr {

inline constexpr std::string_view kTapeTooltip =
    "TAPE  \u00b7  changing the time slides the tape head: the echoes bend in pitch until it settles. INERTIA is how "
    "slowly it glides.";
inline constexpr std::string_view kCleanTooltip =
    "CLEAN  \u00b7  changing the time never bends the pitch: the echoes wait for the time to settle, then crossfade "
    "to it. INERTIA is the crossfade length. Also for tempo changes in SYNC and for a modulated TIME.";

/// The selector's box inside its area.
struct TimeChangeLayout {
  bool pictograms = false;
  float box_left = 0, box_right = 0;
  float top = 0;  // the title line runs top .. top + 15, the rows top + 15 .. top + 61
  /// Row r (0 TAPE, 1 CLEAN).
  ImRect row(int r) const {
    const float y = top + 15 + 23.0f * static_cast<float>(r);
    return ImRect(ImVec2(box_left, y), ImVec2(box_right, y + 23));
  }
  ImRect box() const { return ImRect(ImVec2(box_left, top + 15), ImVec2(box_right, top + 61)); }
};

/// The layout in `area` with `widest` the larger width of "TAPE" and "CLEAN"; nothing when the
/// selector is not drawn (area narrower than 58, or even the text-only box does not fit).
std::optional<TimeChangeLayout> time_change_layout(const ImRect& area, float widest);

/// The 13 points of the S-curve pictogram in `r`; mirrored starts at the bottom left and rises.
std::array<ImVec2, 13> curve_points(const ImRect& r, bool mirrored);

/// The letter spacing and size the title is laid out with, given its width at each try: 7.5 pt with
/// spacing 1.1, then 0.5, then 0; when even that is wider than `width`, 6.5 pt without spacing.
struct TitleLook {
  float size = 7.5f;
  float spacing = 1.1f;
};
/// `measure(size, spacing)` gives the laid-out width.
template <typename Measure>
TitleLook time_change_title_look(float width, Measure measure) {
  for (float spacing : {1.1f, 0.5f, 0.0f}) {
    if (measure(7.5f, spacing) <= width) return {7.5f, spacing};
  }
  return {6.5f, 0.0f};
}

/// The glide time of TAPE (3 × 400^x ms) or the fade of CLEAN (10 × 40^x ms), x the inertia clamped
/// to 0..1.
float time_change_ms(bool tape, float inertia);
/// "glide" or "fade".
std::string_view time_change_label(bool tape);
/// Milliseconds without decimals and " ms" below 1000 ms, else seconds with one decimal and " s".
std::string time_change_text(float ms);

/// The highlight's row closeness for row r (0 TAPE, 1 CLEAN) at highlight position t (0 TAPE .. 1 CLEAN).
inline float time_change_closeness(int r, float t) { return r == 0 ? 1.0f - t : t; }

}  // namespace qlr
