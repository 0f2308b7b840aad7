#pragma once
// The library's readings of preset metadata on the GUI thread: the front of the file is read there
// only up to kMetaFrontCap bytes; metadata that lies further on (a file whose wavetables come before
// its `meta`, a long document that is no object) is queued for one of a few workers, and the library
// shows the file as pending until a worker has read it.

#include <filesystem>
#include <optional>

#include "state/preset_file.hpp"

namespace qlr {

/// The metadata of a listed file, or that a worker is still reading it.
struct ListedMeta {
  bool pending = false;
  /// What read_preset_meta_front gives, once known.
  std::optional<PresetMeta> meta;
  /// No worker could be started for metadata past the cap: `meta` is none because it was not read.
  bool unread = false;
};

/// The metadata of `path` for a click, a thumbnail, a details strip or the metadata edit: read here
/// within the cap, or else queued for a worker (once per file at a time; a few workers read the queue
/// in turn) and answered pending until a later call finds the worker's answer. An answer is kept for the
/// file's size and modification time, so a rewritten file is read again. [main-thread]
ListedMeta listed_preset_meta(const std::filesystem::path& path);

}  // namespace qlr
