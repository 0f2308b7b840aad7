#pragma once
// Text helpers of the preset library and its save window: cleaning a typed piece of a folder path,
// splitting the folder and tag fields, sorting the groups of the library's listing by name, and
// gathering every preset file below a folder of the library's tree. They keep no state and may run on
// any thread.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/presets/library_listing.hpp"

namespace qlr {

/// The text with every ":" and every "\" turned into "-"; every other character is kept.
std::string replace_path_chars(std::string_view text);

/// The pieces of `text` split on `separator`, each trimmed of white space, empty pieces left out.
std::vector<std::string> collect_split_parts(std::string_view text, char separator);

/// The same pieces by the folder-path rule: ":" and "\" turned into "-", leading and trailing dots
/// removed, trimmed again; "." and ".." vanish like empty pieces, so a folder built from them never
/// climbs out of its root.
std::vector<std::string> collect_clean_parts(std::string_view text, char separator);

/// Whether `a` sorts before `b` when both are compared in upper case (the Unicode mapping), byte by
/// byte, a prefix first.
bool upper_name_less(std::string_view a, std::string_view b);
/// The upper-cased form that upper_name_less compares.
std::string to_upper_name(std::string_view name);

/// The library's groups in their map order, each with its entries sorted by upper-cased name; entries
/// whose upper-cased names are equal keep their listing order. Entry is any row with a `name` text.
template <typename Entry>
std::vector<std::pair<std::string, std::vector<Entry>>> sort_library_groups(
    const std::map<std::string, std::vector<Entry>>& groups) {
  std::vector<std::pair<std::string, std::vector<Entry>>> out;
  out.reserve(groups.size());
  for (const auto& [name, entries] : groups) {
    std::vector<std::pair<std::string, const Entry*>> keyed;
    keyed.reserve(entries.size());
    for (const Entry& e : entries) keyed.emplace_back(to_upper_name(e.name), &e);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Entry> sorted;
    sorted.reserve(keyed.size());
    for (const auto& k : keyed) sorted.push_back(*k.second);
    out.emplace_back(name, std::move(sorted));
  }
  return out;
}

/// One preset file found by collect_tree_files: its path and the entry's flag byte.
using TreeFile = std::pair<std::filesystem::path, uint8_t>;

/// Appends every preset of `folder` below it: the folder's own entries in order, then each sub-folder
/// depth first. Node is any folder with `presets` (rows with a `path`) and `children`. A row's `flag`
/// byte is passed on; a row without one (the Presets listing's) is flagged 1 when it is a
/// previous-version file. The list is appended to, never cleared.
template <typename Node>
void collect_tree_files(const Node& folder, std::vector<TreeFile>& out) {
  for (const auto& entry : folder.presets) {
    uint8_t flag = 0;
    if constexpr (requires { entry.flag; }) {
      flag = static_cast<uint8_t>(entry.flag);
    } else {
      flag = files::is_v1_preset_file_name(entry.path) ? 1 : 0;
    }
    out.emplace_back(entry.path, flag);
  }
  for (const Node& child : folder.children) collect_tree_files(child, out);
}

}  // namespace qlr
