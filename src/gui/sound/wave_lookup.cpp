/*
 * Turns a stored wave reference into an index of the wave library's flat list. A reference into a
 * package other than the factory wavetable package is matched as text against the entries' own
 * references. A factory reference is reduced to its inner path and then treated like a plain path:
 * checked for confinement, expanded into candidates and joined to each root that is set. The
 * result indexes the list passed in and means nothing for a list built later.
 */
#include "gui/sound/wave_lookup.hpp"

#include "files/folders.hpp"
#include "packages/content_refs.hpp"

namespace qlr {

namespace fs = std::filesystem;

WaveRefRoots wave_ref_roots() { return {files::wavetables_dir(), packages::last_factory_wavetable_root()}; }

bool is_confined_ref_path(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.front() == '\\') return false;
  const fs::path p{std::string(path)};
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    // Both separators split on every platform, so "a\..\b" is refused like "a/../b", while "a..b"
    // is one whole part and passes.
    const std::size_t cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    if (part == "..") return false;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

std::optional<std::size_t> find_wave_index_by_ref(std::span<const WaveListingEntry> list, std::string_view ref,
                                                  const WaveRefRoots& roots) {
  std::string_view path = ref;
  if (const auto pack = packages::parse_pack_ref(ref)) {
    if (pack->first != packages::FACTORY_WAVETABLE_PACK_ID) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].pack_ref && *list[i].pack_ref == ref) return i;
      }
      return std::nullopt;
    }
    path = pack->second;
  }
  if (!is_confined_ref_path(path)) return std::nullopt;
  const std::vector<std::string> candidates = packages::content_path_candidates(path);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // From here on the match is by file path, which is left to user-tree entries.
    if (list[i].pack_ref) continue;
    for (const auto& root : {roots.wavetables, roots.factory}) {
      if (!root) continue;
      for (const std::string& c : candidates) {
        // Paths compare component by component, so "a//b" and "a/b" are the same file.
        if ((*root / c).lexically_normal() == list[i].path.lexically_normal()) return i;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_wave_index_by_ref(std::span<const WaveListingEntry> list, std::string_view ref) {
  return find_wave_index_by_ref(list, ref, wave_ref_roots());
}

}  // namespace qlr
