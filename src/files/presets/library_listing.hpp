#pragma once
// The preset library as the library panel lists it: the folder tree of the user's Presets folder, and
// the same presets grouped by category. Both walk the file system afresh at every call (the category
// listing also reads the front of every preset file, up to its category), so the panel calls them only
// when its lists must be rebuilt, on a worker thread.
// Only regular files are listed (a link is followed and must lead to one), so a FIFO or a device named
// like a preset is never opened. The walk is the packages' bounded walk, not confined (a link the user
// made to a folder elsewhere is followed), entering each folder once: a folder reached a second time
// through a link is not walked again, and a link back to a folder on the way (or above the Presets
// folder) is not entered.
// [thread-safe] and blocking; failures to read a folder or an entry leave it out without a word.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packages/tree_walk.hpp"
#include "state/preset_file.hpp"

namespace qlr::files {

/// The category of every previous-version file.
inline constexpr std::string_view kV1Category = "· Quillora V1 ·";
/// Preset files larger than this are not listed (one line on standard error each time a folder holding
/// one is walked): well above any preset a user makes (four embedded 256-frame wavetables take 11 MB).
inline constexpr std::uintmax_t kMaxListedPresetBytes = kMaxPresetFileBytes;
/// Folders are walked down to this many levels below the Presets folder.
inline constexpr std::size_t kPresetFolderDepth = 6;
/// A walk looks at this many directory entries at most (one line on standard error when it stops
/// there): far above any library, and a bound on a link that leads the walk somewhere vast.
inline constexpr std::size_t kPresetListingEntryBudget = 200000;
/// The limits of the walk over the Presets folder.
inline constexpr packages::WalkLimits kPresetWalkLimits{kPresetListingEntryBudget,
                                                        static_cast<int>(kPresetFolderDepth), false};

/// One preset file: its name (the file name without its last extension) and its full path.
struct PresetListEntry {
  std::string name;
  std::filesystem::path path;

  bool operator==(const PresetListEntry&) const = default;
};

/// One folder of the tree: its presets sorted by lower-cased name (stable), its sub-folders by path.
/// Folders that hold no preset at any depth are left out.
struct PresetFolderNode {
  std::string name;
  std::filesystem::path path;
  std::vector<PresetListEntry> presets;
  std::vector<PresetFolderNode> children;

  bool operator==(const PresetFolderNode&) const = default;
};

/// Categories in ascending byte order of their texts, each with its presets in tree order.
using PresetLibrary = std::vector<std::pair<std::string, std::vector<PresetListEntry>>>;

/// True for the extension "qlr2" (ASCII case ignored).
bool is_preset_file_name(const std::filesystem::path& path);
/// True for a previous-version preset: an extension of exactly "qlj" (ASCII case ignored).
bool is_v1_preset_file_name(const std::filesystem::path& path);

/// The tree of the user's Presets folder (created when missing); an empty node when there is none.
PresetFolderNode scan_presets_folder(bool show_v1);

/// One folder and its sub-folders, as far as `limits` allow. When the entry budget runs out, the
/// presets listed until then are kept and one line on standard error names the folder.
PresetFolderNode walk_preset_folder(const std::filesystem::path& path, bool show_v1,
                                    const packages::WalkLimits& limits = kPresetWalkLimits);

/// The presets of the user's Presets folder grouped by category.
PresetLibrary build_preset_library(bool show_v1);

/// The category groups of an already scanned tree.
PresetLibrary preset_library_from_tree(const PresetFolderNode& tree);

/// A preset file's category: kV1Category for a previous-version file, otherwise the stored category
/// when it is not blank, else the empty text (also for a file whose metadata cannot be read).
std::string preset_category_of(const std::filesystem::path& path);

}  // namespace qlr::files
