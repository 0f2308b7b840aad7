#pragma once
// The library's rules that need no window: the group list of both tabs with the search and the
// featured collections, the column's texts and count badge, the folder list of the save window and its
// first folder, the move window's folder label, the details line, and the metadata edit's open and
// save with its renames and category folders. The listings are read on worker threads; so are the
// metadata edit's SAVE, which reads and rewrites the whole file, and its metadata when that lies past
// the first kMetaFrontCap bytes of the file. [main-thread]

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/library/group_index.hpp"
#include "gui/state/library_state.hpp"

namespace qlr {

inline constexpr std::string_view kAllGroupLabel = "\u00b7 ALL \u00b7";
inline constexpr std::string_view kPresetsGroup = "\u00b7 Presets \u00b7";
inline constexpr std::string_view kUncategorisedGroup = "\u00b7 uncategorised \u00b7";
inline constexpr std::string_view kPackagePrefix = "\u27e1 ";
inline constexpr std::string_view kFactoryFolder = "\u27e1 FACTORY";

/// A featured collection: a label starting with "★", or "TALVEN", "Tolvane", "Pellandro" in any ASCII case.
bool is_featured_collection(std::string_view label);

/// The Folders tab's groups of a tree: "· Presets ·" for the root's own presets, the factory and package
/// folders without their prefix, every folder flattened depth first; equal labels merged.
std::vector<LibraryGroup> folder_groups(const files::PresetFolderNode& tree);

/// The Categories tab's groups: the listing's groups, the empty category as "· uncategorised ·".
std::vector<LibraryGroup> category_groups(const files::PresetLibrary& library);

/// The groups of the current tab, its stored selection and the selected group's entries, for one frame.
/// When the tab's listing is empty a worker thread starts reading and grouping it, and a later frame
/// takes the finished listing; meanwhile the groups of the last finished listing are given, or none with
/// `reading` set when there is none yet. A listing set directly (without a worker) gets its groups at
/// once. The selection is replaced (and stored) by "· ALL ·" when it is empty or names no shown group; a
/// group hidden by the search thus loses it for good.
struct BuiltGroups {
  std::shared_ptr<LibraryGroupIndex> index;  ///< keeps the groups alive for the frame
  const std::vector<const LibraryGroup*>& groups;
  std::string selected;
  const std::vector<LibraryEntry>& entries;  ///< of the selected group, matching the search
  bool reading = false;                      ///< no listing finished yet: nothing to show
  bool building = false;                     ///< a worker is reading the listing
};
BuiltGroups build_library_groups(LibraryState& library, bool show_v1, std::string_view lower_query);

/// The column's text of a group: "✦ ALL", "★ " + a featured label (unless it starts with "★"), else the
/// label.
std::string group_display_text(std::string_view label);

/// The width of the count badge of a group with n entries: 5 × max(floor(log10 n), 0) + 8.
float count_badge_width(std::size_t n);

/// The grid's column count for an available width: floor(width / 78), at least 1.
std::size_t grid_columns(float width);

/// True for a previous-version entry ("qlj" in any ASCII case).
bool is_v1_entry(const std::filesystem::path& path);

/// The details strip shows at most this many bytes of a text: a description or tag list of megabytes
/// would cost the GUI thread its whole frame, every frame, to lay out.
inline constexpr std::size_t kDetailsTextBytes = 4096;
/// The text itself when it fits kDetailsTextBytes, else its first whole characters within it and "…".
std::string cut_details_text(std::string_view text);

/// The summary line of the details strip: name, " — " author, "  ·  " tags joined with ", "; cut as
/// cut_details_text cuts.
std::string preset_summary_line(const PresetMeta& meta);

/// Appends the save window's folder names of a tree: each child's name (prefix + "/" + name below the
/// top), then its own children, in the tree's order.
void flatten_preset_folders(const files::PresetFolderNode& node, const std::string& prefix,
                            std::vector<std::string>& list);

/// The folder the save window starts in: the clicked library group (the last level of a category),
/// unless it is a pseudo-group; else the loaded preset's folder below Presets; else the top.
std::string save_window_start_folder(bool group_clicked, LibraryTab tab,
                                     const std::optional<std::string>& folders_label,
                                     const std::optional<std::string>& categories_label,
                                     const std::optional<std::filesystem::path>& loaded,
                                     const std::optional<std::filesystem::path>& presets);

/// The move window's folder label of a destination: its folder relative to Presets with "/" between
/// levels, or "· Presets ·" (no Presets folder, no folder, outside it, or Presets itself).
std::string move_folder_label(const std::filesystem::path& destination,
                              const std::optional<std::filesystem::path>& presets);

/// The move window's first line: "\"name\" already exists in label."
std::string move_conflict_text(std::string_view file_name, std::string_view folder_label);

/// A new metadata edit of a file, filled from its metadata as a library click reads it
/// (workers/meta_reads): here within kMetaFrontCap bytes, else by a worker, the edit `reading` until
/// take_meta_edit_read finds the worker's answer. [main-thread]
PresetMetaEdit open_meta_edit(const std::filesystem::path& path);

/// Fills a `reading` edit's fields once its metadata is read; true when the edit is not (or no
/// longer) reading. [main-thread]
bool take_meta_edit_read(PresetMetaEdit& edit);

/// The edit form's SAVE: renames the file when the File text asks for another name (with its ".png"),
/// writes the metadata, files the preset into its category's folder when it lies in Presets or a
/// direct sub-folder. The File text becomes a file name as the save window makes one
/// (files::clean_preset_file_name); a text that leaves none is refused, and a rename whose metadata
/// write then fails is undone. Returns the preset's final path; on failure nothing and `edit.message`
/// says why. A category that cannot be filed as a folder leaves the preset where it is: the save
/// succeeds and `edit.message` says so. [thread-safe] It touches only its arguments and the file
/// system, and blocks: the form runs it on a worker (start_meta_edit_save).
std::optional<std::filesystem::path> save_meta_edit(PresetMetaEdit& edit,
                                                    const std::optional<std::filesystem::path>& presets);

/// Starts save_meta_edit of a copy of the edit on a worker thread and returns at once (with no thread
/// to be had the save runs here). The answer is in the returned record once `finished`. [main-thread]
std::shared_ptr<MetaEditSave> start_meta_edit_save(const PresetMetaEdit& edit,
                                                   std::optional<std::filesystem::path> presets);

}  // namespace qlr
