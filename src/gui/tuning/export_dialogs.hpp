#pragma once
// The live table's two small dialogs: the export dialog (name, formats, root, then TO LIBRARY or
// SAVE AS…) and the not-periodic dialog offered for a table that does not repeat; and the writing
// behind them. The dialogs float at their anchors while their states are in the editor state; the
// Tabulæ tab hosts them each frame. [main-thread] except the pure helpers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workers/file_workers.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/tuning/tuning_state.hpp"
#include "state/key_table.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// The name the export dialog offers: "<label> viva", or with " II" … " XCIX" added when the Scales
/// folder already holds a file of that name (the plain name when all are taken or there is no folder).
std::string export_default_name(const std::optional<std::filesystem::path>& scales_folder, std::string_view label);

/// The export dialog's state for a live table, placed at the anchor.
ExportDialogState export_state_for(const LiveTableInfo& table, ImVec2 anchor, bool with_meta, std::uint8_t root_key,
                                   const std::optional<std::filesystem::path>& scales_folder);

/// The name an export writes: the typed name trimmed, "Tabvla viva" when that is empty. [thread-safe]
std::string export_name(const ExportDialogState& dialog);

/// The Scala scale an export writes from the repaired table: present when it was chosen and the table
/// repeats; its degrees are measured from the key where a whole period below 128 starts. [thread-safe]
std::optional<Scale> export_scale(const ExportDialogState& dialog, const KeyTable& repaired);

/// What an export writes: the repaired table as an AnaMark map, and a Scala scale when it was chosen
/// and the table repeats. [thread-safe]
TuningSaveJob prepare_tuning_export(const ExportDialogState& dialog);

/// TO LIBRARY: writes into the Scales folder, puts the outcome on the status line at `now` and drops the
/// library listing. A name too long for a file name is refused with its notice: nothing is written and
/// false is returned (the dialog stays open to shorten it). Files of the name already in the folder are
/// replaced only when `overwrite` is set (the user answered OVERWRITE…); else nothing is written, the
/// notice says so and false is returned.
bool save_live_table_to_library(GuiState& state, const ExportDialogState& dialog, double now,
                                bool overwrite = false);

/// Whether TO LIBRARY would put its files in place of files in `folder`: the map's, or the scale's
/// when one is written. [main-thread]
bool library_export_taken(const ExportDialogState& dialog,
                          const std::optional<std::filesystem::path>& folder);

/// SAVE AS…: starts the save dialog's worker; false (nothing started) while another file dialog is open.
bool save_live_table_as(const ExportDialogState& dialog);

/// The label of a button that writes over files the user has in the Scales folder.
inline constexpr const char* kOverwriteLabel = "OVERWRITE\u2026";

/// The question asked before an export replaces a file of the Scales folder: the warning line, named
/// `id` among the window's items, `width` points wide, and the space below it. The caller's button then
/// reads kOverwriteLabel.
void overwrite_warning(GuiContext& gui, std::string_view id, float width);

/// The export dialog's body, 238 points wide; clearing `open` closes it.
void export_live_table_dialog(GuiContext& gui, GuiState& state, ExportDialogState& dialog, double now, bool& open);

/// The not-periodic dialog's body, 210 points wide; clearing `open` closes it.
void not_periodic_dialog(GuiContext& gui, const LiveTableInfo& table, ImVec2 anchor, GuiState& state, bool& open);

/// Shows whichever of the two dialogs is open as a small floating window at its anchor; a press outside
/// it or Escape closes it, except in the frame it opened.
void host_table_dialogs(GuiContext& gui, GuiState& state);

}  // namespace qlr
