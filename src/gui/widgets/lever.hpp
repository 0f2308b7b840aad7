#pragma once
// The lever switch, which chooses between two named poles (KEYS/FIXED, QUICK/META, CYMATICS/LISSAJOUS)
// with a handle that slides under the chosen pole and overshoots a little, and the oscillator power
// button, a round button with the power symbol that lights up teal and pulses while on. Both keep only
// their animation in the per-id memory; the caller owns the state and applies changes. [main-thread]

#include <cstdint>
#include <optional>
#include <string>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/theme_palette.hpp"

struct ImDrawList;

namespace qlr {

/// The small drawing beside a pole's label; values above 5 draw as Helix.
enum class PoleGlyph : uint8_t { Keys = 0, Fork = 1, Globe = 2, Helix = 3, Disc = 4, Diamond = 5 };

struct LeverPole {
  std::string label;
  PoleGlyph glyph = PoleGlyph::Keys;
  Rgba8 colour;  // the handle's colour while this pole is chosen
};

enum class LeverChange : uint8_t { ToLeft = 0, ToRight = 1, Unchanged = 2 };

/// The handle's offset (in half widths) at animation value t moving toward the right pole or the left.
float lever_offset(float t, bool toward_right);
/// The lever's size for the wider of its two labels (width W in points): (2(W + 32) + 6) × 22.
ImVec2 lever_size(float wider_label);
/// What a click asks for: the pole under the pointer (right of the centre: right), or the other pole
/// without a pointer; Unchanged for the current pole and for a locked right pole.
LeverChange lever_click(bool state, bool right_locked, std::optional<float> pointer_x, float centre_x);

/// The lever; state true means the right pole is chosen.
LeverChange lever_switch(GuiContext& gui, const char* id, const LeverPole& left, const LeverPole& right, bool state,
                         bool right_locked);

/// Paints one glyph, about 11 points wide, around (x, y).
void paint_lever_slot(ImDrawList& dl, float x, float y, PoleGlyph glyph, Rgba8 colour);

/// How often a lit power button's halo asks for a new frame: its pulse is slow (a 3 s period) and
/// faint, and a few frames a second show it, where every frame would keep a whole window drawing.
inline constexpr double POWER_HALO_FRAME_SECONDS = 1.0 / 3.0;

/// The power button (30 × 26), with its hover text; the caller toggles on a click.
Response osc_power_button(GuiContext& gui, const char* id, bool on);

}  // namespace qlr
