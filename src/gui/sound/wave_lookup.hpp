#pragma once
// Finding a stored wave reference in the wave library's flat list. [thread-safe]

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "gui/sound/wave_library.hpp"

namespace qlr {

/// The folders a stored path is looked up in: the shared Wavetables folder and the factory wavetable
/// package's content folder.
struct WaveRefRoots {
  std::optional<std::filesystem::path> wavetables;
  std::optional<std::filesystem::path> factory;
};
/// The process's roots.
WaveRefRoots wave_ref_roots();

/// The index of the list entry a stored reference names: for a reference into any package but the
/// factory wavetable package, the first entry with exactly that reference; for a factory reference or a
/// plain stored path, the first user-tree entry whose path is one of the roots joined with one of the
/// path's candidates. An absolute path, or one that climbs with "..", names nothing.
std::optional<std::size_t> find_wave_index_by_ref(std::span<const WaveListingEntry> list, std::string_view ref,
                                                  const WaveRefRoots& roots);
std::optional<std::size_t> find_wave_index_by_ref(std::span<const WaveListingEntry> list, std::string_view ref);

/// A stored relative path that stays inside the folder it is joined to: relative, without ".." or
/// root parts.
bool is_confined_ref_path(std::string_view path);

}  // namespace qlr
