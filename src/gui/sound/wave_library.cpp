#include "gui/sound/wave_library.hpp"

#include <algorithm>
#include <system_error>

#include "common/ascii.hpp"
#include "common/lower_case.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "files/wav_import.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

constexpr int kUserDepthLimit = 7;
constexpr int kPackDepthLimit = 4;

bool has_extension(const fs::path& p, std::string_view ext) {
  const std::string e = p.extension().string();
  return e.size() == ext.size() + 1 && e[0] == '.' && ascii_iequals(std::string_view(e).substr(1), ext);
}

std::string name_text(const fs::path& p) { return utf8_lossy(p.filename().string()); }

template <typename T>
void sort_by_lower_name(std::vector<T>& items) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (T& item : items) keyed.emplace_back(to_lower(item.name), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

}  // namespace

FolderNode scan_wave_folder(const fs::path& path, int depth) {
  FolderNode node;
  node.name = name_text(path);
  node.path = path;
  if (depth == kUserDepthLimit) return node;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return node;
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.emplace_back(ascii_lower(it->path().filename().string()), *it);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, entry] : entries) {
    std::error_code e;
    if (entry.is_directory(e)) {
      FolderNode sub = scan_wave_folder(entry.path(), depth + 1);
      if (!sub.waves.empty() || !sub.subfolders.empty()) node.subfolders.push_back(std::move(sub));
    } else if (has_extension(entry.path(), "wav")) {
      node.waves.push_back({file_stem_text(entry.path()), entry.path()});
    }
  }
  return node;
}

void merge_folder_tree(FolderNode& target, const FolderNode& source) {
  for (const FolderWave& w : source.waves) {
    const bool present =
        std::any_of(target.waves.begin(), target.waves.end(), [&](const FolderWave& t) { return t.name == w.name; });
    if (!present) target.waves.push_back(w);
  }
  sort_by_lower_name(target.waves);
  for (const FolderNode& sub : source.subfolders) {
    auto same = std::find_if(target.subfolders.begin(), target.subfolders.end(),
                             [&](const FolderNode& t) { return t.name == sub.name; });
    if (same != target.subfolders.end()) {
      merge_folder_tree(*same, sub);
    } else {
      target.subfolders.push_back(sub);
    }
  }
  sort_by_lower_name(target.subfolders);
}

void scan_pack_waves(const fs::path& content, const fs::path& folder, int depth, std::vector<PackWave>& out) {
  if (depth > kPackDepthLimit) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e;
    const fs::path p = it->path();
    if (it->is_directory(e)) {
      scan_pack_waves(content, p, depth + 1, out);
    } else if (has_extension(p, "wav") || has_extension(p, "aiff")) {
      PackWave w{file_stem_text(p), p, {}};
      const fs::path rel = p.lexically_relative(content);
      if (!rel.empty() && *rel.begin() != "..") {
        w.relative_path = utf8_lossy(rel.generic_string());
        std::replace(w.relative_path.begin(), w.relative_path.end(), '\\', '/');
      } else {
        w.relative_path = w.name;
      }
      out.push_back(std::move(w));
    }
  }
}

void flatten_wave_tree(const FolderNode& node, std::vector<WaveListingEntry>& out) {
  for (const FolderWave& w : node.waves) out.push_back({w.path, std::nullopt, w.name});
  for (const FolderNode& sub : node.subfolders) flatten_wave_tree(sub, out);
}

bool name_matches(std::string_view name, std::string_view filter) {
  return filter.empty() || to_lower(name).find(filter) != std::string::npos;
}

bool folder_tree_matches(const FolderNode& node, std::string_view search) {
  for (const FolderWave& w : node.waves) {
    if (to_lower(w.name).find(search) != std::string::npos) return true;
  }
  return std::any_of(node.subfolders.begin(), node.subfolders.end(),
                     [&](const FolderNode& sub) { return folder_tree_matches(sub, search); });
}

FolderNode build_user_wave_tree(const std::optional<fs::path>& wavetables, const std::optional<fs::path>& factory) {
  FolderNode root = wavetables ? scan_wave_folder(*wavetables, 0) : FolderNode{};
  if (factory) {
    const FolderNode pack = scan_wave_folder(*factory, 0);
    auto it = std::find_if(root.subfolders.begin(), root.subfolders.end(),
                           [](const FolderNode& n) { return n.name == "FACTORY"; });
    merge_folder_tree(it != root.subfolders.end() ? *it : root, pack);
  }
  return root;
}

std::vector<WavePackListing> build_pack_wave_listing(const std::vector<packages::PackListing>& packs) {
  std::vector<WavePackListing> out;
  for (const packages::PackListing& p : packs) {
    if (p.id == packages::FACTORY_WAVETABLE_PACK_ID) continue;
    const fs::path content = p.folder / "content";
    WavePackListing l{p.id, p.title, {}};
    scan_pack_waves(content, content, 0, l.waves);
    sort_by_lower_name(l.waves);
    if (!l.waves.empty()) out.push_back(std::move(l));
  }
  return out;
}

std::vector<WaveListingEntry> wave_flat_list(const FolderNode& tree, const std::vector<WavePackListing>& packs) {
  std::vector<WaveListingEntry> out;
  flatten_wave_tree(tree, out);
  for (const WavePackListing& p : packs) {
    for (const PackWave& w : p.waves) out.push_back({w.path, packages::make_pack_ref(p.id, w.relative_path), w.name});
  }
  return out;
}

void ensure_user_wave_tree(GuiState& state) {
  if (state.user_wave_tree) return;
  state.user_wave_tree = std::make_shared<FolderNode>(
      build_user_wave_tree(files::wavetables_dir(), packages::last_factory_wavetable_root()));
}

void ensure_pack_wave_listing(GuiState& state) {
  if (state.pack_wave_listing) return;
  state.pack_wave_listing = std::make_shared<std::vector<WavePackListing>>(build_pack_wave_listing(
      packages::list_packs_of_kind(packages::PackKind{packages::PackKind::Wavetables, {}})));
}

std::vector<WaveListingEntry> wave_library_flat_list(GuiState& state) {
  ensure_user_wave_tree(state);
  ensure_pack_wave_listing(state);
  return wave_flat_list(*state.user_wave_tree, *state.pack_wave_listing);
}

void forget_wave_library(GuiState& state) {
  state.user_wave_tree.reset();
  state.pack_wave_listing.reset();
  state.wave_category_cache.reset();
}

}  // namespace qlr
