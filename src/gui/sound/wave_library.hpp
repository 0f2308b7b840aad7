#pragma once
// The wave library the browsers and the stepping arrows choose from: the user's Wavetables folder as a
// tree (the factory wavetable package merged into its FACTORY folder), the installed wavetable packages
// with their waves, and one flat list of every wave in browsing order. The tree and the package listing
// are cached in the editor state and rebuilt only after a click on an oscillator's wave name.
//
// The folders come from outside (a zip unpacked into the Packages or the Wavetables folder), so every
// scan is a bounded walk (packages/tree_walk.hpp): a budget of entries, a depth limit, no folder link
// back into a folder on its own path, and inside a package no link out of the package folder and none
// of the names its digest leaves out. The scans run on a worker thread: a frame never waits for them
// and draws the last finished listing (empty before the first one). The functions that take the
// editor state are [main-thread]; the pure steps (scan, merge, flatten, match) are [thread-safe].

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/state/gui_state.hpp"
#include "packages/content_refs.hpp"

namespace qlr {

struct FolderWave {
  std::string name;  // file name without extension
  std::filesystem::path path;
};

struct FolderNode {
  std::string name;  // last component of the path
  std::filesystem::path path;
  std::vector<FolderWave> waves;
  std::vector<FolderNode> subfolders;
};

struct PackWave {
  std::string name;
  std::filesystem::path path;
  std::string relative_path;  // below the package's content folder, '/' separators
};

struct WavePackListing {
  std::string id;
  std::string title;
  std::vector<PackWave> waves;  // by lower-cased name, never empty
};

struct WaveListingEntry {
  std::filesystem::path path;
  std::optional<std::string> pack_ref;  // "pack:<id>/<relative path>" for package waves
  std::string name;
};

/// The folder at `path` and six levels below it: ".wav" files (any letter case) and the subfolders
/// that hold any, in ASCII-lower-cased name order. `package_content`: the folder is a package's content
/// folder, whose links may not lead out of the package and whose uncovered names are passed over.
FolderNode scan_wave_folder(const std::filesystem::path& path, bool package_content = false);
/// Merges source into target: the target's waves win by exact name; same-named folders merge; both
/// lists end sorted by lower-cased name.
void merge_folder_tree(FolderNode& target, const FolderNode& source);
/// ".wav" and ".aiff" files of a package's content folder down to four levels below it, in listing
/// order.
std::vector<PackWave> scan_pack_waves(const std::filesystem::path& content);
/// Every wave of the node, then those of each subfolder, recursively.
void flatten_wave_tree(const FolderNode& node, std::vector<WaveListingEntry>& out);
/// Whether a wave name of the node or below contains the (lower-cased) search text.
bool folder_tree_matches(const FolderNode& node, std::string_view search);
/// Whether a name matches a lower-cased filter (an empty filter matches everything).
bool name_matches(std::string_view name, std::string_view filter);

/// The user tree from a Wavetables folder and a factory content folder (either may be absent).
FolderNode build_user_wave_tree(const std::optional<std::filesystem::path>& wavetables,
                                const std::optional<std::filesystem::path>& factory);
/// The listing of the given packages, the factory wavetable package left out.
std::vector<WavePackListing> build_pack_wave_listing(const std::vector<packages::PackListing>& packs);
/// The flat list of a tree and a package listing.
std::vector<WaveListingEntry> wave_flat_list(const FolderNode& tree,
                                             const std::vector<WavePackListing>& packs);

/// The caches of the editor state. When the state has none, or the library was forgotten, a worker
/// lists the process's folders and packages again; meanwhile the state holds the last finished
/// listing (empty before the first), and the frame that finds the worker done takes its listing.
void ensure_user_wave_tree(GuiState& state);
void ensure_pack_wave_listing(GuiState& state);
std::vector<WaveListingEntry> wave_library_flat_list(GuiState& state);
/// Forgets the tree, the package listing and the category cache (a click on a wave name): the
/// next frame that draws them starts a new listing.
void forget_wave_library(GuiState& state);
/// Takes a finished listing, starts one when needed, and tells whether the state holds the listing
/// of the library as it was last asked for; tests wait on it.
bool wave_library_ready(GuiState& state);

}  // namespace qlr
