#pragma once
// The Bibliotheca page of the Codex panel: the library browser (tab row with its header buttons,
// search row, group column and preset area as list or grid), the details strip of the selected preset
// with LOAD and EDIT, the EDIT PRESET form, and the MOVE PRESET window of a drop onto a file of the same
// name. The page keeps everything lasting in the editor's state; what the widgets ask for in a frame is
// carried out at the end of that frame. [main-thread]

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/prefs.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/library_state.hpp"

namespace qlr {

class SynthParams;
struct GuiState;

/// Paints one tab of a tab row at the layout cursor; true when it was clicked.
using TabPainter = bool (*)(GuiContext& gui, std::string_view label, bool open);

/// What the page reads and changes of the editor's state.
struct LibraryPageHost {
  LibraryState& library;
  files::Prefs& prefs;
  /// The preset loaded or saved last (its path and the name the header shows).
  std::optional<std::filesystem::path>& loaded_path;
  std::string& loaded_name;
  /// Set when the player clicks a group; the save window reads it.
  bool& group_clicked;
  /// A share of the parameter set for the load workers; no loads without one.
  std::shared_ptr<SynthParams> params;
  TabPainter paint_tab = nullptr;
  /// Saves a changed preference.
  std::function<void()> save_prefs = {};
};

/// Draws the page into `area` of the current window.
void preset_editor_panel(GuiContext& gui, LibraryPageHost& host, ImRect area);

/// A preset file was written again (a save over it, or its thumbnail stored): its grid thumbnail is made
/// afresh, and when it is the selected preset its metadata and details picture are read again. A grid
/// cell drawn before the file had its picture is thus retried once the picture is there.
void preset_file_rewritten(LibraryState& library, const std::filesystem::path& path);

/// A preset file the editor has just saved becomes the loaded preset, unedited, and the library lists
/// its folders again.
void adopt_saved_preset(GuiState& state, std::filesystem::path saved);

/// Moves a preset and its side file to `destination` (replacing what is there); the loaded preset
/// follows the file, and both listings are read again. A failed move changes nothing.
void move_preset_file(LibraryPageHost& host, const std::filesystem::path& source,
                      const std::filesystem::path& destination);

}  // namespace qlr
