#pragma once
// The foot of the tuning room's detail column: where the shown entry is anchored, the key range that
// takes it (a polytonal split: the keys outside keep what each oscillator had), the target oscillators,
// the warning about oscillators that play a fixed frequency, and APPLICA, which lays the entry on the
// keyboard and puts it on the targets as one undo step.
//
// The widgets are [main-thread]; the texts, the typed-key parser and the merge are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "state/key_table.hpp"
#include "tuning/scale_db.hpp"

namespace qlr {

/// The split's keys in order: lo = the smaller end, hi = the larger; 0–127 is the whole keyboard.
struct KeySpan {
  std::uint8_t lo = 0, hi = 127;
  bool whole() const { return lo == 0 && hi == 127; }
};
KeySpan key_span(std::uint8_t first, std::uint8_t last);

/// The label an apply gives the oscillators: the entry's name, with " · lo–hi" for a split.
std::string split_label(std::string_view name, KeySpan span);

/// The line above the split: the anchor from the tables page, or, for an entry whose pitches are
/// absolute frequencies, that the root Hz plays no part.
std::string room_root_line(const ScaleEntry& entry, std::uint8_t root_key, double root_hz);

/// A key typed into a key field: a decimal number read without regard to the locale, surrounding
/// blanks allowed, rounded to the nearest key and held to 0–127; nothing when the text is no number.
std::optional<std::uint8_t> parse_typed_key(std::string_view text);

/// `base` with the keys of the span taken from `scale`.
KeyTable merge_key_span(const KeyTable& base, const KeyTable& scale, KeySpan span);

/// A key field being typed into (a double-click or Ctrl+click on the field starts it).
struct KeyFieldTyping {
  ImGuiID field = 0;  ///< the field being typed into; 0: none
  bool focus = false;  ///< the text field is still to take the keyboard
  int wait = 0;        ///< frames it may still take to do so
  char text[16] = {};
};

/// The apply action: the entry laid from the root (nothing when it yields no table), merged over each
/// targeted oscillator's table within the split, labelled, sent; one undo step.
void apply_entry_to_oscillators(GuiState& state, core::EngineMessageSender* messages, const ScaleEntry& entry);

/// The split row: "CLAVES", the two key fields, "⟲" while the split is not the whole keyboard, and its
/// explanation.
void key_split_row(GuiContext& gui, std::uint8_t& first, std::uint8_t& last, KeyFieldTyping& typing);

/// The controls under the detail column's separator for the entry.
void room_apply_controls(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                         const ScaleEntry& entry, KeyFieldTyping& typing);

}  // namespace qlr
