/*
 * Lists the tuning files of the Scales folder and the installed packages, reads a picked one into
 * a table and writes exports. scan_tuning_files is polled from the main thread: the first call
 * after the cache was dropped hands the folder reading to a worker, and a later call takes the
 * result under the scan's lock. Dropping state.scale_list_cache is therefore how a caller asks for
 * a rescan. File contents are parsed in load_tuning_entry, and read_selected_file keeps the latest
 * parse beside the path, size and time it belongs to.
 */
#include "gui/tuning/tuning_library.hpp"

#include <algorithm>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/lower_case.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "gui/state/panel_rules.hpp"
#include "tuning/anamark.hpp"
#include "tuning/key_tables.hpp"
#include "tuning/scala.hpp"
#include "workers/file_workers.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_tuning_file_name(const fs::path& path) {
  // The extension comes with its dot. A file named just ".scl" has no extension by the standard's
  // rules, so it is not listed.
  const std::string ext = path.extension().string();
  return ascii_equal_ignoring_case(ext, ".scl") || ascii_equal_ignoring_case(ext, ".tun");
}

/// The entries of one folder (not its subfolders) with a tuning extension, named prefix + stem and
/// sorted by lower-cased name.
std::vector<TuningFileEntry> list_folder(const fs::path& folder, std::string_view prefix) {
  std::vector<TuningFileEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A folder that fails part-way keeps the entries found so far.
    if (ec) break;
    const fs::path& path = it->path();
    if (!is_tuning_file_name(path)) continue;
    out.push_back({std::string(prefix) + utf8_lossy(path.stem().string()), path});
  }
  std::vector<std::pair<std::string, TuningFileEntry>> keyed;
  keyed.reserve(out.size());
  // Lower-casing each name once here spares the sort from doing it in every comparison; the key is
  // built before the entry is moved from.
  for (TuningFileEntry& e : out) keyed.emplace_back(to_lower(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, e] : keyed) out.push_back(std::move(e));
  return out;
}

}  // namespace

std::string clean_tuning_name(std::string_view name) {
  std::string out = replace_chars(name, kFileNameChars);
  std::replace(out.begin(), out.end(), '\0', '-');
  return out;
}

bool is_tun_path(const fs::path& path) { return ascii_equal_ignoring_case(path.extension().string(), ".tun"); }

std::vector<TuningFileEntry> scan_tuning_folders(const std::optional<fs::path>& scales_folder,
                                                 const std::vector<packages::PackListing>& packs) {
  std::vector<TuningFileEntry> list;
  if (scales_folder) list = list_folder(*scales_folder, "");
  for (const packages::PackListing& pack : packs) {
    // All names of one package start with the same prefix, so the sort inside list_folder still
    // orders them by stem.
    std::vector<TuningFileEntry> files = list_folder(pack.folder / "content", "\u27e1" + pack.title + " \u00b7 ");
    std::move(files.begin(), files.end(), std::back_inserter(list));
  }
  return list;
}

const std::vector<TuningFileEntry>& scan_tuning_files(GuiState& state) {
  TuningPageState& page = tuning_page_state(state);
  std::shared_ptr<ScaleListCache>& cache = state.scale_list_cache;
  if (!cache) {
    auto next = std::make_shared<ScaleListCache>();
    if (page.last_listing) next->entries = page.last_listing->entries;
    next->scan = std::make_shared<ScaleListScan>();
    const std::optional<fs::path> folder = files::scales_dir();
    const auto read = [folder] {
      return scan_tuning_folders(folder,
                                 packages::list_packs_of_kind(packages::PackKind::from_text("scales")));
    };
    // The worker shares ownership of the scan, not of the cache: if the cache is dropped before it
    // ends, its result lands in a scan that nobody reads and cannot replace a newer listing.
    const bool started = start_file_worker([scan = next->scan, read] {
      std::vector<TuningFileEntry> found = read();
      const std::lock_guard<std::mutex> hold(scan->lock);
      scan->found = std::move(found);
    });
    if (!started) {
      const std::lock_guard<std::mutex> hold(next->scan->lock);
      next->scan->found = read();
    }
    cache = std::move(next);
  }
  if (cache->scan) {
    std::optional<std::vector<TuningFileEntry>> found;
    {
      const std::lock_guard<std::mutex> hold(cache->scan->lock);
      // An empty folder still yields a value here, so "nothing found" differs from "not finished",
      // which leaves the scan in place.
      found = std::move(cache->scan->found);
    }
    if (found) {
      cache->entries = std::move(*found);
      cache->scan.reset();
    }
  }
  // Only a finished listing is remembered, so repeated rescans go on showing the last complete
  // one.
  if (!cache->scan) page.last_listing = cache;
  return cache->entries;
}

bool scale_list_ready(const GuiState& state) {
  return state.scale_list_cache && !state.scale_list_cache->scan;
}

bool tuning_name_taken(const fs::path& folder, std::string_view name) {
  const std::string clean = clean_tuning_name(name);
  std::error_code ec;
  if (fs::exists(folder / (clean + ".tun"), ec)) return true;
  return fs::exists(folder / (clean + ".scl"), ec);
}

std::string already_in_scales_notice(std::string_view stem) {
  return "Save failed  \u00b7  " + std::string(stem) + " is already in your Scales";
}

bool write_tuning_export(GuiState& state, double time, const fs::path& path, std::string_view text,
                         bool replace) {
  const std::string last = path.filename().string();
  // A name that is not valid UTF-8 is shown as "scale" in the notice; the file itself keeps its
  // own name.
  const std::string file_name = is_valid_utf8(last) ? last : "scale";
  const Result<void> written = replace ? write_file_atomic(path, text) : write_new_file_atomic(path, text);
  if (!written) {
    state.status_line = StatusLine{time, "Save failed  \u00b7  " + written.error()};
    return false;
  }
  state.status_line = StatusLine{time, "Saved  \u00b7  Scales / " + file_name};
  return true;
}

Result<SelectedTable> load_tuning_entry(const fs::path& path) {
  if (is_tun_path(path)) {
    Result<TuningMap> map = load_tun_file(path);
    if (!map) return fail(map.error());
    return SelectedTable{std::move(*map)};
  }
  Result<Scale> scale = load_scl_file(path);
  if (!scale) return fail(scale.error());
  return SelectedTable{std::move(*scale)};
}

const Result<SelectedTable>& read_selected_file(TuningPageState& page, const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  const fs::file_time_type modified = ec ? fs::file_time_type{} : fs::last_write_time(path, ec);
  // Taken after both queries, since the second one writes ec as well.
  const bool present = !ec;
  std::optional<TuningFileRead>& read = page.selected_read;
  // A failed parse is kept too, so a broken file is not parsed again on every frame. Size and time
  // are taken before the load, so a file that changes during it differs at the next call and is
  // read again.
  if (read && read->present && present && read->path == path && read->size == size && read->modified == modified) {
    return read->table;
  }
  // A file that is gone (or no file) is looked at again every frame, and read when it is back.
  read = TuningFileRead{path, present, present ? size : 0, modified, load_tuning_entry(path)};
  return read->table;
}

KeyTable selected_key_table(const SelectedTable& table, std::uint8_t root_key, double root_hz) {
  // A map holds absolute frequencies, so the root arguments matter only for a scale.
  if (const TuningMap* map = std::get_if<TuningMap>(&table.value)) return map->table;
  return scale_to_key_table(std::get<Scale>(table.value), root_key, root_hz);
}

const std::string& selected_label(const SelectedTable& table) {
  if (const TuningMap* map = std::get_if<TuningMap>(&table.value)) return map->name;
  return std::get<Scale>(table.value).name;
}

}  // namespace qlr
