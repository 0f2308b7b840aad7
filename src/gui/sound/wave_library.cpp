/*
 * Scans the user's wave folder, the factory content and the installed packages into a sorted tree
 * and a list of packages, and keeps both in the editor state. The scan runs on WaveLibraryWorker's
 * thread; refresh_wave_library, called through the ensure functions, the flat list and
 * wave_library_ready, collects a finished scan and starts the next. Generation numbers tell
 * whether a scan is still the wanted one: forget_wave_library raises the wanted number, and a scan
 * with an older number is kept only as a stand-by to draw. Scan results cross between the threads
 * through one slot guarded by a mutex.
 */
#include "gui/sound/wave_library.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/ascii.hpp"
#include "common/lower_case.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "files/wav_import.hpp"
#include "packages/tree_walk.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// The walk limits of the user's Wavetables folder (and the factory content merged into it) and of one
// wavetable package: entries listed in all, folder levels below the top.
constexpr packages::WalkLimits kUserWaveWalk{50000, 6};
constexpr packages::WalkLimits kPackWaveWalk{50000, 4};

bool has_extension(const fs::path& p, std::string_view ext) {
  const std::string e = p.extension().string();
  // The size test comes first, so e[0] is not read when the file has no extension. Case is
  // ignored: ".WAV" passes for "wav".
  return e.size() == ext.size() + 1 && e[0] == '.' && ascii_iequals(std::string_view(e).substr(1), ext);
}

std::string name_text(const fs::path& p) { return utf8_lossy(p.filename().string()); }

template <typename T>
void sort_by_lower_name(std::vector<T>& items) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  // The key is computed before the item is moved, since std::move only casts and the pair is built
  // afterwards. Keeping the keys avoids lower-casing names again in each comparison.
  for (T& item : items) keyed.emplace_back(to_lower(item.name), std::move(item));
  // Stable, so names that differ only in case keep the order they came in.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

// The package folder of a content folder, links resolved: the confinement of the walk over it.
std::optional<fs::path> package_of(const fs::path& content) {
  std::error_code ec;
  fs::path root = fs::canonical(content.parent_path(), ec);
  if (ec) return std::nullopt;
  return root;
}

// Lists the folder the walk currently stands in, and `path` must name that same folder. Recursion
// moves the walk with enter and leave, which have to stay paired: a missing leave would make the
// following entries count as deeper than they are.
FolderNode scan_folder(packages::TreeWalk& walk, const fs::path& path, bool package_content) {
  FolderNode node;
  node.name = name_text(path);
  node.path = path;
  std::vector<packages::WalkEntry> entries;
  // A folder that cannot be listed gives an empty node, which the caller one level up then drops.
  if (!walk.list(entries)) return node;
  std::vector<std::pair<std::string, const packages::WalkEntry*>> keyed;
  keyed.reserve(entries.size());
  for (const packages::WalkEntry& e : entries) {
    if (package_content && packages::is_os_metadata_file(e.name)) continue;
    // Points into `entries`, which must not change until the loop below is done.
    keyed.emplace_back(ascii_lower(e.path.filename().string()), &e);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, entry] : keyed) {
    if (entry->kind == packages::EntryKind::Folder) {
      if (!walk.enter(*entry)) continue;  // a link back up, or too deep
      FolderNode sub = scan_folder(walk, entry->path, package_content);
      walk.leave();
      // Decided after the subfolder's own scan, so a chain of folders with no wave at its end
      // disappears completely.
      if (!sub.waves.empty() || !sub.subfolders.empty()) node.subfolders.push_back(std::move(sub));
    } else if (entry->kind == packages::EntryKind::File && has_extension(entry->path, "wav")) {
      node.waves.push_back({file_stem_text(entry->path), entry->path});
    }
  }
  return node;
}

// Collects the package's waves into one flat, unsorted list; the subfolders survive only in
// relative_path. build_pack_wave_listing sorts the result.
void scan_pack_folder(packages::TreeWalk& walk, const fs::path& content, std::vector<PackWave>& out) {
  std::vector<packages::WalkEntry> entries;
  if (!walk.list(entries)) return;
  for (const packages::WalkEntry& e : entries) {
    if (packages::is_os_metadata_file(e.name)) continue;
    if (e.kind == packages::EntryKind::Folder) {
      if (!walk.enter(e)) continue;
      scan_pack_folder(walk, content, out);
      walk.leave();
    } else if (e.kind == packages::EntryKind::File &&
               (has_extension(e.path, "wav") || has_extension(e.path, "aiff"))) {
      PackWave w{file_stem_text(e.path), e.path, {}};
      // Worked out from the path text, without touching the disk. A file Pads/Soft.wav below
      // `content` gets "Pads/Soft.wav"; a result that is empty or climbs out with ".." falls back
      // to the bare name.
      const fs::path rel = e.path.lexically_relative(content);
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

}  // namespace

FolderNode scan_wave_folder(const fs::path& path, bool package_content) {
  std::optional<fs::path> confinement;
  // Package content is walked only when its package folder resolves; otherwise the node comes back
  // empty but named. The user's own folder is walked without a confinement.
  if (package_content && !(confinement = package_of(path))) return FolderNode{name_text(path), path, {}, {}};
  packages::TreeWalk walk(path, confinement, kUserWaveWalk);
  return scan_folder(walk, path, package_content);
}

// Adds `source` to `target`, and on equal names the target's wave stays. Names are compared with
// case, though sorted without it, so "Pad" and "pad" both remain. Folders of the same name merge
// recursively; others are copied whole.
void merge_folder_tree(FolderNode& target, const FolderNode& source) {
  for (const FolderWave& w : source.waves) {
    const bool present = std::any_of(target.waves.begin(), target.waves.end(),
                                     [&](const FolderWave& t) { return t.name == w.name; });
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

std::vector<PackWave> scan_pack_waves(const fs::path& content) {
  std::vector<PackWave> out;
  const std::optional<fs::path> package = package_of(content);
  if (!package) return out;
  packages::TreeWalk walk(content, package, kPackWaveWalk);
  scan_pack_folder(walk, content, out);
  return out;
}

void flatten_wave_tree(const FolderNode& node, std::vector<WaveListingEntry>& out) {
  // A folder's own waves come before those of its subfolders, the same order in which the browser
  // draws them.
  for (const FolderWave& w : node.waves) out.push_back({w.path, std::nullopt, w.name});
  for (const FolderNode& sub : node.subfolders) flatten_wave_tree(sub, out);
}

bool name_matches(std::string_view name, std::string_view filter) {
  // Only the name is lower-cased here, so a filter with capitals would not match.
  return filter.empty() || to_lower(name).find(filter) != std::string::npos;
}

// An empty search is found in every name, so the result is then true exactly when the tree holds a
// wave. Callers that want an empty tree to pass test for an empty filter themselves.
bool folder_tree_matches(const FolderNode& node, std::string_view search) {
  for (const FolderWave& w : node.waves) {
    if (to_lower(w.name).find(search) != std::string::npos) return true;
  }
  return std::any_of(node.subfolders.begin(), node.subfolders.end(),
                     [&](const FolderNode& sub) { return folder_tree_matches(sub, search); });
}

FolderNode build_user_wave_tree(const std::optional<fs::path>& wavetables,
                                const std::optional<fs::path>& factory) {
  FolderNode root = wavetables ? scan_wave_folder(*wavetables) : FolderNode{};
  if (factory) {
    const FolderNode pack = scan_wave_folder(*factory, true);
    auto it = std::find_if(root.subfolders.begin(), root.subfolders.end(),
                           [](const FolderNode& n) { return n.name == "FACTORY"; });
    // Both branches are references, so the merge changes the tree in place. A top-level folder
    // named exactly "FACTORY" receives the factory waves; without one they join the top level. The
    // user's waves win either way.
    merge_folder_tree(it != root.subfolders.end() ? *it : root, pack);
  }
  return root;
}

std::vector<WavePackListing> build_pack_wave_listing(const std::vector<packages::PackListing>& packs) {
  std::vector<WavePackListing> out;
  for (const packages::PackListing& p : packs) {
    // The factory waves already come in through build_user_wave_tree, so listing this package
    // would show them twice.
    if (p.id == packages::FACTORY_WAVETABLE_PACK_ID) continue;
    const fs::path content = p.folder / "content";
    WavePackListing l{p.id, p.title, scan_pack_waves(content)};
    sort_by_lower_name(l.waves);
    if (!l.waves.empty()) out.push_back(std::move(l));
  }
  return out;
}

std::vector<WaveListingEntry> wave_flat_list(const FolderNode& tree,
                                             const std::vector<WavePackListing>& packs) {
  std::vector<WaveListingEntry> out;
  flatten_wave_tree(tree, out);
  for (const WavePackListing& p : packs) {
    for (const PackWave& w : p.waves)
      out.push_back({w.path, packages::make_pack_ref(p.id, w.relative_path), w.name});
  }
  return out;
}

// Lists the wave library on a thread of its own, one listing at a time. The editor state owns it; its
// end waits for a listing that still runs (a bounded walk), so no thread outlives the editor.
class WaveLibraryWorker {
 public:
  struct Listing {
    std::uint64_t generation = 0;
    std::shared_ptr<FolderNode> tree;
    std::shared_ptr<std::vector<WavePackListing>> packs;
  };

  WaveLibraryWorker() = default;
  WaveLibraryWorker(const WaveLibraryWorker&) = delete;
  WaveLibraryWorker& operator=(const WaveLibraryWorker&) = delete;
  ~WaveLibraryWorker() {
    if (thread_.joinable()) thread_.join();
  }

  // Pairs with the release store at the thread's end: whoever reads false here also sees what the
  // thread wrote before it.
  bool running() const { return running_.load(std::memory_order_acquire); }

  // Starts listing the library for `generation`; false when a listing still runs or no thread starts.
  bool start(std::uint64_t generation) {
    if (running()) return false;
    // The previous thread has finished its work but is still joinable, and assigning over a
    // joinable std::thread ends the program.
    if (thread_.joinable()) thread_.join();
    // Set before the thread exists. Set afterwards, it could overwrite the false of a scan that
    // had already ended, and no later scan would start.
    running_.store(true, std::memory_order_release);
    try {
      thread_ = std::thread([this, generation] {
        Listing listing{generation, std::make_shared<FolderNode>(),
                        std::make_shared<std::vector<WavePackListing>>()};
        // An exception leaving a thread function would end the program. After a failure the
        // listing is still delivered under its generation, so the state does not wait for it
        // forever.
        try {
          *listing.tree = build_user_wave_tree(files::wavetables_dir(), packages::factory_wavetable_root());
          *listing.packs = build_pack_wave_listing(
              packages::list_packs_of_kind(packages::PackKind{packages::PackKind::Wavetables, {}}));
        } catch (const std::exception&) {
          // Out of memory on the way: the listing stays empty.
        }
        {
          std::lock_guard lock(mutex_);
          finished_ = std::move(listing);
        }
        // Cleared only after the listing is stored, so a caller that sees the worker idle can take
        // the result.
        running_.store(false, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      // Resets the flag so that a later call can try again.
      running_.store(false, std::memory_order_release);
      return false;
    }
    return true;
  }

  // The listing finished since the last call, if any.
  std::optional<Listing> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(finished_, std::nullopt);
  }

  // These four fields have no lock: the scanning thread gets its generation by value and touches
  // only the private members. They belong to the thread that calls refresh_wave_library.
  std::uint64_t wanted = 1;     // the listing the state asks for; a forgotten library asks for the next
  std::uint64_t started = 0;    // the listing last started
  std::uint64_t installed = 0;  // the listing the state holds
  Listing last;                 // the last finished listing, drawn while the next one is made

 private:
  std::mutex mutex_;
  std::optional<Listing> finished_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

namespace {

// Takes a finished listing into the state, starts the one the state asks for, and fills what the
// state lacks with the last finished listing.
WaveLibraryWorker& refresh_wave_library(GuiState& state) {
  if (!state.wave_library_worker) state.wave_library_worker = std::make_shared<WaveLibraryWorker>();
  WaveLibraryWorker& worker = *state.wave_library_worker;
  if (auto done = worker.take()) {
    // Kept even when outdated, so the browser has something to show until the wanted scan arrives.
    worker.last = *done;
    if (done->generation == worker.wanted) {
      state.user_wave_tree = done->tree;
      state.pack_wave_listing = done->packs;
      worker.installed = done->generation;
    }
  }
  // At first wanted is 1 and the others 0, so scan 1 starts, and later calls see started equal to
  // wanted and leave it alone. If the library is forgotten meanwhile, wanted becomes 2; start
  // refuses while scan 1 runs, started stays 1, and the next refresh asks again.
  if (worker.installed != worker.wanted && worker.started != worker.wanted && worker.start(worker.wanted)) {
    worker.started = worker.wanted;
  }
  // From here on both pointers are set, possibly to empty listings, so callers can dereference
  // them without a test.
  if (!state.user_wave_tree)
    state.user_wave_tree = worker.last.tree ? worker.last.tree : std::make_shared<FolderNode>();
  if (!state.pack_wave_listing) {
    state.pack_wave_listing =
        worker.last.packs ? worker.last.packs : std::make_shared<std::vector<WavePackListing>>();
  }
  return worker;
}

}  // namespace

void ensure_user_wave_tree(GuiState& state) { (void)refresh_wave_library(state); }

void ensure_pack_wave_listing(GuiState& state) { (void)refresh_wave_library(state); }

std::vector<WaveListingEntry> wave_library_flat_list(GuiState& state) {
  (void)refresh_wave_library(state);
  // Before the first scan has finished this list is empty; wave_library_ready tells that case from
  // a library without waves.
  return wave_flat_list(*state.user_wave_tree, *state.pack_wave_listing);
}

void forget_wave_library(GuiState& state) {
  state.user_wave_tree.reset();
  state.pack_wave_listing.reset();
  state.wave_category_cache.reset();
  // Makes the next refresh start a new scan. Without a worker there is nothing to raise, since a
  // new one begins with an unmet request.
  if (state.wave_library_worker) ++state.wave_library_worker->wanted;
}

bool wave_library_ready(GuiState& state) {
  // Asking also does the work: the call collects a finished scan or starts a due one, so polling
  // it is enough to reach true.
  const WaveLibraryWorker& worker = refresh_wave_library(state);
  return worker.installed == worker.wanted;
}

}  // namespace qlr
