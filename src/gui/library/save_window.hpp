#pragma once
// The body of the SAVE PRESET window: Name, Author, Folder (an existing folder or a new one), Tags and
// Description, the warning when the target exists, and SAVE (or OVERWRITE…) and CANCEL. The editor
// frame draws the window around it, and carries out the save with the same request rules the target
// shown here comes from. [main-thread]

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/state/library_state.hpp"

namespace qlr {

/// Where the save would go: the target path (none without a Presets folder or a file name), whether
/// the name leaves a file name at all, and for a typed new folder the folder it makes and the levels
/// beyond the second that it leaves out.
struct SaveTargetView {
  std::optional<std::filesystem::path> path;
  bool has_file_name = false;
  std::string folder;
  std::vector<std::string> dropped_levels;
};

/// The form's texts in the editor's state and what the first frame needs to choose the folder.
struct SaveFormHost {
  std::string& name;
  std::string& author;
  std::string& tags;
  std::string& description;
  std::string& folder;
  std::string& new_folder;
  /// Empty while the window is closed; the first frame after opening scans the folders into it.
  std::optional<std::vector<std::string>>& folder_list;
  bool group_clicked = false;
  const LibraryState& library;
  const std::optional<std::filesystem::path>& loaded_path;
  /// The target of the form's present texts, by the save request's own rules.
  std::function<SaveTargetView()> target;
};

struct SaveWindowAnswers {
  bool save_requested = false;
  bool keep_open = true;
};

/// Draws the body inside the current window.
SaveWindowAnswers save_preset_window(GuiContext& gui, SaveFormHost& form);

/// What the window says before SAVE when typed levels beyond the second are left out: the folder that
/// is made and the levels that are not. Empty when nothing is left out.
std::string save_dropped_levels_note(const SaveTargetView& target);

/// The text the folder combo shows: "➕ " and the trimmed new-folder text, else the folder, else
/// "· Presets · (root)".
std::string save_folder_combo_text(std::string_view folder, std::string_view new_folder);

}  // namespace qlr
