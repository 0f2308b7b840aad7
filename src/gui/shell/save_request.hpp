#pragma once
// The save window's request: where the preset goes and what it is called, made from what the player
// typed. The folder stays inside the Presets folder whatever was typed; the file name is one clean
// component.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state/preset_file.hpp"

namespace qlr {

/// The save window's fields as typed.
struct SaveWindowFields {
  std::string_view name = {}, author = {}, tags = {}, description = {};
  std::string_view folder = {};      // the folder chosen in the list, relative to Presets ("" for the top)
  std::string_view new_folder = {};  // the new-folder field
};

/// Where and what to save.
struct PresetSavePlan {
  std::string folder;  // relative to Presets, pieces joined with "/"; empty for the top
  std::filesystem::path path;
  PresetMeta meta;
};

/// The longest file name, in characters, before ".qlr2".
inline constexpr size_t PRESET_FILE_NAME_CHARS = 46;

/// The file name made of the preset's name: trimmed, "/", "\" and ":" turned into "-", cut to its first
/// 46 characters and trimmed again; empty when nothing is left.
std::string preset_file_name(std::string_view name);

/// The folder the save goes to: the new-folder text split on "/", each piece trimmed with ":" and "\"
/// turned into "-", empty, "." and ".." pieces dropped, when it holds anything; otherwise the chosen
/// folder.
std::string preset_save_folder(std::string_view new_folder, std::string_view chosen);

/// The request, or nothing when the name leaves no file name or the folder would lie outside
/// `presets_root`.
std::optional<PresetSavePlan> plan_preset_save(const SaveWindowFields& fields,
                                               const std::filesystem::path& presets_root);

}  // namespace qlr
