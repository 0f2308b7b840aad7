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

/// The file name made of the preset's name: trimmed, "/", "\" and ":" turned into "-", leading and
/// trailing dots removed, trimmed again; empty when nothing is left.
std::string preset_file_name(std::string_view name);

/// The folder the save goes to: the new-folder text cleaned by the folder-path rule (two levels at
/// most) when it holds anything; otherwise the chosen folder, cleaned the same way without the limit.
std::string preset_save_folder(std::string_view new_folder, std::string_view chosen);

/// The request, or nothing when the name leaves no file name. The folder always lies inside
/// `presets_root`.
std::optional<PresetSavePlan> plan_preset_save(const SaveWindowFields& fields,
                                               const std::filesystem::path& presets_root);

}  // namespace qlr
