#pragma once
// Where the library's actions put preset files: the text rules for tag lists, folder names and file
// names typed by the user, the save target, the folder a dragged preset moves into, the move itself and
// the store link of a package. Every target stays inside the Presets folder: a folder text or group
// label that would lead out of it gives no target. [thread-safe]

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/preset_file.hpp"

namespace qlr::files {

/// The label of the group that stands for the Presets folder itself.
inline constexpr std::string_view kPresetsGroupLabel = "· Presets ·";

/// Splits `text` at every `separator` and trims each piece of white space; in the folder form each ':'
/// and '\' then becomes '-' (so does a control character), leading and trailing dots are removed and
/// the piece is trimmed again. Empty pieces are dropped; at most `limit` pieces are returned (0 = no
/// limit).
std::vector<std::string> split_text_items(std::string_view text, char separator, bool folder_form,
                                          std::size_t limit);

/// Tags typed as "pad, warm , ,dark": "pad", "warm", "dark".
std::vector<std::string> split_tag_list(std::string_view text);

/// A preset's file name is at most this many characters long (without its extension).
inline constexpr std::size_t kPresetFileNameCharacters = 46;
/// A folder typed in the save window makes at most this many levels.
inline constexpr std::size_t kTypedFolderLevels = 2;

/// A typed preset name as a file name: trimmed, '/', '\', ':' and control characters turned into '-',
/// leading and trailing dots and white space removed, cut to its first kPresetFileNameCharacters
/// characters, and its ends tidied again. Empty when nothing usable is left.
std::string clean_preset_file_name(std::string_view name);

/// Where the save window writes.
struct SaveTarget {
  std::string folder;     ///< relative to the Presets folder, "/" between levels; empty = Presets
  std::string file_name;  ///< without the extension; empty = no name (nothing is saved)
  std::optional<std::filesystem::path> folder_path;  ///< the Presets folder joined with `folder`
  std::optional<std::filesystem::path> path;         ///< folder_path / (file_name + ".qlr2")
  bool typed_folder = false;                         ///< the folder comes from the new-folder text
  std::vector<std::string> dropped_levels;           ///< typed levels beyond kTypedFolderLevels, not created
};

/// The save window's target from its folder choice, its new-folder text and its name. A new-folder
/// text that is not blank wins, cleaned piece by piece and kept to kTypedFolderLevels levels (the rest
/// is reported in `dropped_levels`). A chosen folder is an existing one and is taken as it is named,
/// at any depth; only empty, "." and ".." levels are left out. Without a Presets folder, or without a
/// name, there is no path.
SaveTarget preset_save_target(std::string_view folder, std::string_view new_folder, std::string_view name,
                              const std::optional<std::filesystem::path>& presets);

/// The category a save into `folder` gives: its last level (empty for the Presets folder).
std::string category_of_save_folder(std::string_view folder);

/// The metadata a save from the save window writes: the name trimmed (not cleaned), the author and
/// description trimmed, the category from the target folder, the tags by the tag-list rule; the writer
/// stamps the date and version, and there is no thumbnail.
PresetMeta save_form_meta(std::string_view name, std::string_view author, std::string_view folder,
                          std::string_view tags, std::string_view description);

/// True when `path`, taken lexically, lies inside `root` (never `root` itself, never through "..").
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

/// The folder a preset dropped on a folder group moves into: the Presets folder for kPresetsGroupLabel,
/// else the Presets folder joined with the label's "/"-separated levels. Nothing for a label with an
/// empty, "." or ".." level, which could not name a folder below Presets, and nothing when that folder
/// is not there (the group of a package or of the factory presets, whose label is not its folder).
std::optional<std::filesystem::path> drop_target_folder(const std::filesystem::path& presets,
                                                        std::string_view group_label);

/// The side file of a preset: the same path with the extension "png".
std::filesystem::path preset_side_file(const std::filesystem::path& preset);

/// Moves a preset file (replacing a file at the destination) and its side file; creates the
/// destination's folder first. False, with nothing changed, when the preset itself cannot be moved.
/// When a preset without a side file replaces one, the replaced preset's side file is removed, so the
/// moved preset does not show the other one's thumbnail.
bool move_preset_files(const std::filesystem::path& source, const std::filesystem::path& destination);

/// The store page of a package: `base` + "/packs/" + the id percent-encoded as one path segment.
/// Nothing for an empty id and for "." and "..", which a browser would take as a step in the path.
std::optional<std::string> package_store_link(std::string_view base, std::string_view package_id);

}  // namespace qlr::files
