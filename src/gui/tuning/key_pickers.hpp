#pragma once
// Picking one of the 128 MIDI keys by name.
//
// The root key picker of the tuning pages is a note button that opens a popup with a filter field and
// the list of keys; it sets the key (and, beside it, the frequency) from which scales are laid on the
// keyboard, and retunes nothing by itself. The key selector of the QUICK/META header steps through the
// keys with "<" and ">" or picks one from a drop-down list, and chooses which key's META overrides the
// oscillator panels edit; the line above it names that key and counts the keys with overrides.
//
// The widgets are [main-thread]; the text and list rules are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "state/quillora_state.hpp"

namespace qlr {

/// The keys, ascending, whose lower-cased label contains the already lower-cased filter; every key for
/// an empty filter.
std::vector<std::uint8_t> root_keys_matching(std::string_view lowered_filter);

/// "A4 · 3 mutations": the edited key's label and the number of keys with META overrides.
std::string edit_key_line_text(std::uint8_t edit_key, std::size_t override_count);

/// A key as the selector's list shows it: its label, followed by " •" when it carries overrides.
std::string key_picker_item_label(std::uint8_t key, bool has_override);

/// The key one step down (delta −1) or up (+1), staying within 0..127.
std::uint8_t key_step(std::uint8_t key, int delta);

/// Whether the frequency counts as the house tuning (the "432" chip lit).
bool is_house_root_hz(double hz);

/// Lowest and highest root frequency, in Hz.
inline constexpr double kMinRootHz = 20.0;
inline constexpr double kMaxRootHz = 2000.0;

/// The popup's content: the filter field and the key list; true when a key was picked (the caller's
/// popup is then closed here).
bool root_key_popup(GuiContext& gui, float min_width, std::string& filter, std::uint8_t& root_key);

/// The key list of the popup; true when a key was clicked (and written into root_key).
bool root_key_list(GuiContext& gui, std::string_view lowered_filter, std::uint8_t& root_key);

/// The line naming the edited key, drawn by the header above the selector.
void edit_key_line(GuiContext& gui, const CustomKeys& custom_keys, std::uint8_t edit_key);

/// "<", the drop-down list of the keys and ">"; a change reloads the working oscillator block for the
/// new key with the header's two mode flags ("fixed-mode", "meta-mode").
void key_selector(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_mode);

/// The drop-down body of the key selector: every key, the edited one selected, "•" on keys with
/// overrides.
void key_list_popup(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_mode);
void key_picker_list(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_mode);

/// What the SET TVNING targets (the apply mask, every oscillator when it is empty) play at the root key,
/// when that is not the typed root frequency: "A4 plays 432.00 Hz · 440 Hz waits for SET TVNING".
/// Oscillators that play a fixed frequency are left out; nothing when every target plays the typed
/// frequency (to a hundredth of a hertz).
std::optional<std::string> root_waiting_text(const GuiState& state);

/// The root row: "Root", the note button with its popup, "at", the frequency field and the "432" chip.
void root_key_picker(GuiContext& gui, std::uint8_t& root_key, std::string& root_key_filter, double& root_hz);

}  // namespace qlr
