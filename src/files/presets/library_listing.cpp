/*
 * Walks a presets folder into a tree of preset files, and regroups such a tree by category. One
 * bounded walk object and one "already reported" flag go down through the recursion, so the entry
 * budget and the message cover the whole tree rather than a single folder. The tree comes from
 * directory entries and file sizes alone; preset files are opened only in the grouping step, to
 * read their category.
 */
#include "files/presets/library_listing.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include "common/ascii.hpp"
#include "common/lower_case.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "state/preset_file.hpp"

namespace qlr::files {

namespace fs = std::filesystem;

namespace {

// The extension text includes its dot, so ".qlr2" has 5 characters against 4 in "qlr2". The length
// test comes first and also keeps substr(1) off an empty extension.
bool has_extension(const fs::path& path, std::string_view ext) {
  const std::string e = path.extension().string();
  return e.size() == ext.size() + 1 && ascii_iequals(std::string_view(e).substr(1), ext);
}

// Parents come before children, which gives the tree order. The pointers lead into the tree, so it
// must outlive them unchanged.
void flatten(const PresetFolderNode& node, std::vector<const PresetListEntry*>& out) {
  for (const PresetListEntry& e : node.presets) out.push_back(&e);
  for (const PresetFolderNode& child : node.children) flatten(child, out);
}

}  // namespace

bool is_preset_file_name(const fs::path& path) { return has_extension(path, "qlr2"); }
bool is_v1_preset_file_name(const fs::path& path) { return has_extension(path, "qlj"); }

namespace {

PresetFolderNode walk_folder(packages::TreeWalk& walk, const fs::path& path, bool show_v1, std::size_t budget,
                             bool& reported) {
  PresetFolderNode node;
  node.name = utf8_lossy(path.filename().native());
  node.path = path;

  std::vector<packages::WalkEntry> entries;
  // What was listed before the folder failed to list or the budget ran out is kept.
  if (!walk.list(entries) && walk.fault() == packages::WalkFault::TooManyEntries && !reported) {
    std::fprintf(stderr, "Preset listing stopped after %zu entries in %s\n", budget, path.c_str());
    reported = true;
  }
  std::vector<const packages::WalkEntry*> folders;
  for (const packages::WalkEntry& entry : entries) {
    // The walk follows a link: what it leads to must be a folder or a regular file. A FIFO, a device,
    // a socket or a broken link is no preset.
    if (entry.kind == packages::EntryKind::Folder) {
      folders.push_back(&entry);
      continue;
    }
    if (entry.kind != packages::EntryKind::File) continue;
    const fs::path& file = entry.path;
    if (!is_preset_file_name(file) && !(show_v1 && is_v1_preset_file_name(file))) continue;
    std::string name = file_stem_text(file);
    if (name.empty()) continue;
    std::error_code size_ec;
    // The size is taken from the resolved path, while the listing keeps the path as found in the
    // folder.
    const std::uintmax_t size = fs::file_size(entry.resolved, size_ec);
    if (size_ec) continue;
    if (size > kMaxListedPresetBytes) {
      std::fprintf(stderr, "Preset not listed, larger than %ju MB: %s\n", kMaxListedPresetBytes >> 20,
                   file.c_str());
      continue;
    }
    node.presets.push_back(PresetListEntry{std::move(name), file});
  }

  // Each name is lower-cased once, not at every comparison. The key is built before the entry is
  // moved, since the move happens only inside emplace_back.
  std::vector<std::pair<std::string, PresetListEntry>> keyed;
  keyed.reserve(node.presets.size());
  for (PresetListEntry& e : node.presets) keyed.emplace_back(to_lower(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) node.presets[i] = std::move(keyed[i].second);

  // A folder reachable by two paths is entered once, so this order also decides under which of
  // them it is listed.
  std::sort(folders.begin(), folders.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
  for (const packages::WalkEntry* folder : folders) {
    if (!walk.enter(*folder)) continue;  // walked already, a link back up, or too deep
    PresetFolderNode child = walk_folder(walk, folder->path, show_v1, budget, reported);
    // Pairs with the successful enter above; a refused folder must not reach it.
    walk.leave();
    if (!child.presets.empty() || !child.children.empty()) node.children.push_back(std::move(child));
  }
  return node;
}

}  // namespace

PresetFolderNode walk_preset_folder(const fs::path& path, bool show_v1, const packages::WalkLimits& limits) {
  packages::TreeWalk walk(path, std::nullopt, limits);
  bool reported = false;
  return walk_folder(walk, path, show_v1, limits.max_entries, reported);
}

PresetFolderNode scan_presets_folder(bool show_v1) {
  const auto presets = app_data_subdir(kPresetsFolderName);
  if (!presets) return {};
  return walk_preset_folder(*presets, show_v1);
}

// A previous-version file is recognised by its name alone and is not opened.
std::string preset_category_of(const fs::path& path) {
  if (is_v1_preset_file_name(path)) return std::string(kV1Category);
  std::optional<std::string> category = read_preset_category_front(path);
  if (!category || is_blank_text(*category)) return {};
  return std::move(*category);
}

PresetLibrary preset_library_from_tree(const PresetFolderNode& tree) {
  std::vector<const PresetListEntry*> entries;
  flatten(tree, entries);
  std::map<std::string, std::vector<PresetListEntry>> groups;  // byte order of the texts
  for (const PresetListEntry* e : entries) groups[preset_category_of(e->path)].push_back(*e);
  // The map's keys are const, so the category texts are copied here while the preset lists are
  // moved.
  return PresetLibrary(std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()));
}

PresetLibrary build_preset_library(bool show_v1) {
  return preset_library_from_tree(scan_presets_folder(show_v1));
}

}  // namespace qlr::files
