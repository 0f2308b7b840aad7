#pragma once
// The editor's small text: the chip that every panel uses for options and small buttons, the section
// caption in the lapidary face with its faint rule, the options-style heading with its gold rule, the
// Codex panel's frame, the size slider with its cm/inch display, and the formatters for keyboard
// shortcuts, Roman numerals and the age of a take. Sizes are points; colours are palette slots.
//
// The widgets are [main-thread]; the formatters are pure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// Colour of a chip's text when selected (it sits on the accent fill).
inline constexpr Rgba8 kOnAccentText{24, 17, 6, 255};

/// A pill-shaped chip button at the layout cursor: text at 10.5 pt; unselected muted text with a
/// dim 1-px border, selected near-black text on the accent with a 1-px accent border. A disabled chip
/// is drawn faded and takes no click; its response still reports the pointer resting on it.
Response hint_label(GuiContext& gui, std::string_view text, bool selected, Rgba8 accent, bool enabled = true);
/// The size hint_label takes for the text, for rows that place chips themselves.
ImVec2 hint_label_size(GuiContext& gui, std::string_view text);

/// 3 points of space, then the text in lapidary at 9.5 pt in colour, and a faint rule in the rest of
/// the row when more than 14 points remain.
void section_caption(GuiContext& gui, std::string_view text, Rgba8 colour);

/// 4 points of space, a row with underlined_heading, 2 points of space.
void section_heading(GuiContext& gui, std::string_view text);

/// The text at 9.5 pt in gold and a faint gold rule through the rest of the row.
void underlined_heading(GuiContext& gui, std::string_view text);

/// The frame the Codex panel draws its pages in.
struct FrameStyle {
  Rgba8 fill;
  float border_width = 1.0f;
  Rgba8 border;
  float rounding = 8.0f;
  float margin = 10.0f;
  ImVec2 shadow_offset{0, 2};
  float shadow_blur = 12.0f;
  Rgba8 shadow{0, 0, 0, 160};
};
FrameStyle codex_frame(GuiContext& gui);

/// Shortcut symbols as key names: ⌘ and ⌃ "Ctrl", ⌥ "Alt", ⇧ "Shift", with "+" before a key.
std::string shortcut_label(std::string_view text);

/// The number (capped at 99) in Roman numerals; 0 is "0".
std::string roman_numeral(uint64_t number);

/// The age of a take: "just now", "{} min ago", "{} h ago", "yesterday", "{} days ago".
std::string elapsed_label(uint64_t seconds);

/// What a typed length in centimetres is kept as: a parameter holds it through its normalized value,
/// so 30.5 may come back as 30.499998. Empty: kept as typed.
using LengthStore = std::function<float(float)>;

/// The text a length slider shows for a length in centimetres: the shortest decimal that is kept as
/// that very length (`stored_as`), and " cm" (12.5 reads 12.5 cm, 30.494247 reads 30.494247 cm), or
/// inches with one decimal and " in" (12.0 in). Whatever the locale.
std::string length_text(float cm, bool imperial, const LengthStore& stored_as = {});

/// A typed length in centimetres: the text without the white space around it, read as a decimal
/// number (sign, point, exponent, "inf"), times 2.54 (as a 32-bit float) when `imperial`; none for
/// any other text and for not-a-number.
std::optional<double> parse_length_input(bool imperial, std::string_view text);

/// A slider over a length held in centimetres, in the next item width: its track and, beside it where
/// the grab never covers it, the length through `length_text` in centimetres or inches. Ctrl+click
/// (or Command+click) types a value instead: Enter or leaving the field reads it through
/// `parse_length_input` and clamps it into lo..hi; Escape, text that is no length or the field's
/// opening text left unchanged keeps the value. A stored value outside lo..hi shows as the nearest
/// end and is written only by the user's own edit. The track's (or the typing field's) response;
/// `changed` when `cm` changed.
Response length_slider(GuiContext& gui, const char* id, float& cm, float lo_cm, float hi_cm, bool imperial);

/// The toolkit's horizontal slider over a field in lo..hi, in the next item width: it shows the field
/// brought into the range and writes it only when the user moves it, so a value set elsewhere outside
/// the range stays as it is while the slider merely shows it. The value, written with the printf
/// `format` (none when empty), stands beside the track, clear of the grab. The slider's response;
/// `changed` when it wrote.
Response shown_slider(const char* id, float& field, float lo, float hi, const char* format);

/// A drag of one widget as one host gesture on a parameter. Each frame the widget is drawn it says
/// whether it is held and, when it changed the value, the new normalized value: the gesture begins
/// with the first change while held and ends on the release; a change while not held (typed, keys)
/// is a gesture of its own. A gesture whose widget is not drawn in a frame ends with that frame.
void slider_gesture(GuiContext& gui, ImGuiID widget, framework::Param& param,
                    framework::ParamGestures& gestures, bool held, std::optional<float> changed_to);
/// The pieces slider_gesture is made of, for widgets that open their gesture themselves: begins one
/// for the widget (nothing when it has one); whether it has one, marking it drawn in this frame; ends it.
void hold_gesture(GuiContext& gui, ImGuiID widget, framework::Param& param,
                  framework::ParamGestures& gestures);
bool gesture_held(GuiContext& gui, ImGuiID widget);
void release_gesture(GuiContext& gui, ImGuiID widget);
/// Ends every gesture a widget holds open, each with the value it sent last: the window closes, and
/// no later frame would end them. [main-thread]
void end_held_gestures(GuiContext& gui);

/// The size slider (5 cm up to max(limit, 6)), its track `length_slider_width` wide and its value
/// beside it, as the length slider's. A size above the upper end shows as the upper end; one
/// below 5 cm shows as it is. A drag is one host gesture on the parameter (slider_gesture); a typed
/// value is one gesture of its own.
Response length_with_unit(GuiContext& gui, framework::FloatParam& size, framework::ParamGestures& gestures,
                          float max_cm);

/// The decimal step a length slider's drag lands on: the power of ten at or below what one point of
/// a slider `width` points wide spans of `span` (in the units shown).
float length_drag_step(float span, float width);

/// Width of the size slider in a row with `available` points left.
float length_slider_width(float available);

}  // namespace qlr
