#pragma once
// The effects rack's rules that need no window: the sections in drawing order with their drawer bits,
// the header's switch pill and its grown hit area, the open state of a section after a header click
// and whether the preferences are to be saved, and the tab strip's tab width.

#include <array>
#include <cstdint>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace qlr {

/// The six sections of the rack, in drawing order.
enum class FxSection : uint8_t { Viva, Filter, Tone, Chorus, Delay, Reverb };
inline constexpr size_t kFxSectionCount = 6;

struct FxSectionInfo {
  std::string_view title;   // the header's title
  std::string_view tab;     // the tab strip's label
  uint32_t bit;             // its drawer bit
};
inline constexpr std::array<FxSectionInfo, kFxSectionCount> kFxSections{{
    {"VIVA", "VIVA", 8192},
    {"FILTER", "FLT", 256},
    {"TONE", "TONE", 4096},
    {"CHORUS", "CHO", 512},
    {"DELAY", "DLY", 2048},
    {"REVERB", "REV", 1024},
}};

/// The six effect bits: what the Fx page's collapse and expand buttons act on.
inline constexpr uint32_t kFxDrawerMask = 0x3F00;

/// The header's switch pill, 26 × 14 at the right end of the header, and its hit area (grown by 4).
ImRect fx_switch_pill(const ImRect& header);
ImRect fx_switch_hit(const ImRect& header);

/// A section's open state over one frame.
struct FxOpenStep {
  bool open = false;            // shown open after this frame's click
  uint32_t drawers_open = 0;    // the preference after the frame
  bool save = false;            // the preference changed and is to be saved
};
/// Open when the bit is in `start` or `open`; a primary click on the header outside the switch's hit
/// area (`click` holds its position) inverts it. A bit held by `start` is never stored, so such a
/// section is closed for that frame only; otherwise the bit follows the open state and the
/// preferences are saved when that changed it.
FxOpenStep fx_open_step(uint32_t bit, uint32_t start, uint32_t open, const ImRect& header, const ImVec2* click);

/// A tab click: the bit is set (and saved) unless `start` or `open` holds it already.
FxOpenStep fx_tab_open_step(uint32_t bit, uint32_t start, uint32_t open);

/// The width of each of the six tabs in `available` points: max((available − 35) / 6, 24).
float fx_tab_width(float available);

/// The room left for a header's summary between the title's right edge `title_right` and the switch;
/// the summary is shown only when it is above 16.
float fx_summary_room(float header_right, float title_right);

}  // namespace qlr
