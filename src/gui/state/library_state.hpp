#pragma once
// What the preset library keeps in the editor's state between frames: the browser's tab, search text
// and selected groups, the two cached listings, the grid thumbnails, the selected preset with its
// metadata and thumbnail, the open metadata edit with its save under way and a move that waits for an
// answer. Everything here is touched on the GUI thread only. [main-thread]
// The browser's groups are derived from a listing: whoever empties a listing (tab click, rescan, move)
// makes the next frame start reading it again. The reading and the grouping run on a worker thread
// (a library of thousands of files takes a good part of a second); until it is finished the frame keeps
// drawing the groups of the last finished listing, or a "reading" line when there is none yet.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/presets/library_listing.hpp"
#include "framework/editor/gl_painter.hpp"
#include "framework/editor/gui_context.hpp"
#include "state/preset_file.hpp"

namespace qlr {

class LibraryGroupIndex;

enum class LibraryTab : std::uint8_t { Folders = 0, Categories = 1 };

/// A listing of one tab being read and grouped on a worker thread. The worker fills it and sets
/// `finished` under the lock; the frame takes it then. [thread-safe]
struct LibraryListingBuild {
  std::mutex mutex;
  bool finished = false;
  std::optional<files::PresetFolderNode> tree;
  std::optional<files::PresetLibrary> library;
  std::shared_ptr<LibraryGroupIndex> index;
};

/// What the browser's widgets ask for in one frame; the page acts on it at the end of the frame.
struct LibraryRequests {
  std::optional<std::filesystem::path> select, load, edit, reveal;
};

/// The open metadata edit of one preset file.
struct PresetMetaEdit {
  std::filesystem::path path;
  std::string name, author, category, tags, description, file;
  std::optional<std::string> message;
  /// A worker is still reading the file's metadata: the fields are not filled yet.
  bool reading = false;
  /// This edit's SAVE is running on a worker (LibraryState::meta_save).
  bool saving = false;
};

/// A SAVE of the metadata edit running on a worker thread: the write reads and rewrites the whole
/// file. The worker fills it and sets `finished` under the lock; the frame takes it then.
/// [thread-safe]
struct MetaEditSave {
  std::mutex mutex;
  bool finished = false;
  /// The edit as the save left it: the path it now names and the message.
  PresetMetaEdit edit;
  /// The preset's final path; nothing when the save failed.
  std::optional<std::filesystem::path> saved;
};

/// A dropped preset that would replace a file of the same name.
struct MoveConflict {
  std::filesystem::path source, destination;
};

/// The selected preset's decoded thumbnail.
struct PresetThumbCache {
  std::filesystem::path path;
  TextureHandle texture;
};

struct LibraryState {
  LibraryTab tab = LibraryTab::Folders;
  std::string query;
  std::optional<std::string> group_folders;
  std::optional<std::string> group_categories;
  std::optional<files::PresetFolderNode> folder_cache;
  std::optional<files::PresetLibrary> category_cache;
  /// The groups of each listing's last finished reading, drawn until a newer reading is finished.
  /// Shared with the frame that draws them, so a listing emptied mid-frame (a drop moves a file) leaves
  /// that frame's groups intact.
  std::shared_ptr<LibraryGroupIndex> folder_index;
  std::shared_ptr<LibraryGroupIndex> category_index;
  /// The readings under way; a listing emptied again abandons its reading (the worker's result is
  /// dropped) and the next frame starts a fresh one.
  std::shared_ptr<LibraryListingBuild> folder_build;
  std::shared_ptr<LibraryListingBuild> category_build;
  /// Grid thumbnails by the preset path's text; a none is not retried before a rescan.
  std::map<std::string, std::optional<TextureHandle>> thumbnails;
  std::optional<std::filesystem::path> selected_path;
  PresetMeta selected_meta;
  /// A worker is still reading the selected file's metadata; until then it shows under its file name.
  bool selected_meta_pending = false;
  std::optional<PresetThumbCache> thumb_cache;
  std::optional<PresetMetaEdit> meta_edit;
  /// The metadata edit's SAVE under way; its outcome reaches the library even when the form that
  /// asked for it was closed or replaced meanwhile.
  std::shared_ptr<MetaEditSave> meta_save;
  std::optional<MoveConflict> move_conflict;
  /// The packages were being verified at the last frame.
  bool packages_checking = false;

  /// Both listings are read from disk again from the next frame that shows them; their groups stay
  /// drawn until then.
  void drop_caches() {
    folder_cache.reset();
    category_cache.reset();
    folder_build.reset();
    category_build.reset();
  }
  /// Textures belong to one window: a new window starts without them.
  void forget_textures() {
    thumbnails.clear();
    thumb_cache.reset();
  }
};

/// Takes the selected file's metadata: read now, or pending while a worker reads it. [main-thread]
void take_selected_meta(LibraryState& lib);

/// A preset worker (a load or a save) hands its result over through a slot that the frame reads: the
/// window keeps drawing frames while one may be running, even without input, so the result shows at
/// once. The watch ends when the frame takes a result, or after `kPresetWorkerWatchSeconds`.
inline constexpr std::string_view kPresetWorkerWatch = "qlr_preset_worker_watch";
inline constexpr double kPresetWorkerWatchSeconds = 10.0;
inline void watch_preset_worker(GuiContext& gui) {
  gui.insert_temp(kPresetWorkerWatch, gui.time() + kPresetWorkerWatchSeconds);
  gui.request_repaint_after(0.05);
}

}  // namespace qlr
