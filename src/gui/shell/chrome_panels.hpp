#pragma once
// The editor's chrome as panels: the top bar with its header, the side strip's MASTER section, the
// Codex frame with its tabs and the margins' inscription. chrome_shell_panels() fills ShellPanels the
// same way for the plug-in and the standalone; what differs (tempo, keyboard button) is decided by the
// process's standalone flag.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <string_view>

#include "framework/editor/keys.hpp"
#include "gui/shell/central_layout.hpp"

namespace qlr {

/// The Codex's pages by tab (0 Razov, 1 Bibliotheca, 2 Mod, 3 Fx, 4 Tabulæ), each drawn in the
/// region under the tabs in place of the tab's built-in page; an empty entry keeps the built-in page.
using CodexPages = std::array<PanelContents, 5>;

/// The panels of both deliverables, with the Codex's pages.
ShellPanels chrome_shell_panels(CodexPages pages = {});

/// "QUILLORA V2" over its spaced motto, the top bar's name plate; returns the width used.
float top_bar_nameplate(GuiContext& gui, ImDrawList& painter, ImVec2 at);

/// One output meter: bar, frame and caption under it, in `bar` (12 wide). [main-thread]
void level_meter_body(GuiContext& gui, ImDrawList& painter, ImRect bar, float level, bool muted,
                      std::string_view caption);

/// Reset: the persisted sound back to the default (only the QUICK oscillators with `only_oscillators`),
/// then a new state generation; the full reset also resets the look, every host parameter (one gesture
/// each) and forgets the loaded preset. The frame takes the new sound over, and one undo step brings
/// the previous sound back. [main-thread]
void reset_sound(GuiState& state, const PanelContext& context, bool only_oscillators);

/// The die's PICK: a worker picks a random preset of the signed collection (else of the whole library),
/// reads its metadata and loads it; take_die_pick shows what it picked. The GUI thread reads no folder
/// and no file. [main-thread]
void die_pick(GuiState& state, const PanelContext& context, double now);

/// Takes the PICK worker's find: the pick becomes the library page's selected preset with its file's
/// metadata; with no preset at all only the status note is set (at `now`). True when there was one.
/// [main-thread]
bool take_die_pick(GuiState& state, double now);

/// SAVE: the save window when nothing or a previous-version file is loaded, else the loaded file
/// overwritten on a worker with the sound, the look and the view. [main-thread]
void save_preset_now(GuiState& state, SynthParams& params);

/// One line of the key log for a key event: "key=… phys=… pressed=… qwerty=… fixed=… textfocus=…".
std::string debug_key_log_record(const KeyEvent& event, bool qwerty, bool fixed, bool text_focus);

/// Writes one key-log line per key event of this frame (the caller checks the switch). [main-thread]
void append_debug_key_log(GuiContext& gui, bool qwerty, bool fixed, bool text_focus);

/// The top row: symbol, name plate, KEYS/FIXED lever, the standalone's keyboard button, the header.
void top_bar(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect row);

/// The header's controls laid out right to left from the row's right edge down to `left_limit`.
void header_bar(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect row);

/// The left strip: its MASTER section at the bottom (meters, MUTE with VOL, LIMIT with EXCITE).
void side_strip(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region);

/// The right panel: title, the five tabs, and the open tab's page (any value above 4 shows Razov).
void codex_panel(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region,
                 const CodexPages& pages = {});

}  // namespace qlr
