/*
 * Maps stored reference texts to existing files and lists the usable packages of a kind. A
 * reference is split into id and path, its path is turned into candidate spellings, and each
 * candidate is tried in the folders that apply, with stricter checks inside a package than in the
 * user's folder. The factory package's content folder is needed by many lookups, so its last
 * answer sits in one process-wide record guarded by a mutex; drawing code takes even an old answer
 * from it and leaves the new lookup to a background job.
 */
#include "packages/content_refs.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "common/lower_case.hpp"
#include "files/folders.hpp"
#include "packages/background_job.hpp"
#include "packages/confined_fs.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackPrefix = "pack:";
constexpr std::string_view kFactoryFolder = "FACTORY";
constexpr auto kFactoryCacheLifetime = std::chrono::seconds(10);

// A set finished_at with an empty root is an answer too: the lookup ran and found no package, and
// that is kept for the same lifetime. Only an unset finished_at means that nothing is known yet.
struct FactoryRootCache {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> finished_at;
  std::optional<Path> root;
  BackgroundJob refresh;  // last: it is stopped before the record it fills goes
};

FactoryRootCache& factory_cache() {
  static FactoryRootCache cache;
  return cache;
}

// True when a component of a relative path is a name the package digest leaves out.
bool names_uncovered_file(std::string_view relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (is_os_metadata_file(relative.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// The file `relative` names inside a package's content folder: a plain relative path, none of whose
// names the digest leaves out, whose target, with every link resolved, is a regular file inside the
// package folder. The package folder's canonical path is the root: a "content" that is itself a link
// out of the package serves nothing.
std::optional<Path> file_in_package_content(const Path& content, std::string_view relative) {
  if (!is_plain_relative_path(relative) || names_uncovered_file(relative)) return std::nullopt;
  const auto root = canonical_path(content.parent_path());
  if (!root) return std::nullopt;
  const Path candidate = content / Path(std::string(relative));
  const auto real = canonical_path(candidate);
  if (!real || !path_within(*root, *real)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*real, ec)) return std::nullopt;
  // The canonical path serves only the checks; the caller gets the path as spelled below the
  // content folder.
  return candidate;
}

// The file `relative` names inside the user's own folder: a plain relative path to a regular file.
std::optional<Path> file_in_user_folder(const Path& folder, std::string_view relative) {
  if (!is_plain_relative_path(relative)) return std::nullopt;
  const Path candidate = folder / Path(std::string(relative));
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

}  // namespace

// The position in kNames is cast to the enum value, so the names must stay in the order of
// PackKind::Value, with Other after the last of them.
PackKind PackKind::from_text(std::string_view kind) {
  static constexpr std::string_view kNames[] = {"scales",  "presets", "wavetables",
                                                "palette", "plates",  "lore"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kind == kNames[i]) return PackKind{static_cast<Value>(i), {}};
  }
  return PackKind{Other, std::string(kind)};
}

// Splits at the first slash after the prefix: "pack:a/b/c.wav" gives "a" and "b/c.wav". Neither
// part is checked here, and both can be empty. Without a slash the text is no package reference,
// and resolve_content_ref then treats it as a plain relative path.
std::optional<std::pair<std::string_view, std::string_view>> parse_pack_ref(std::string_view reference) {
  if (reference.size() < kPackPrefix.size() || !reference.starts_with(kPackPrefix)) return std::nullopt;
  const std::string_view rest = reference.substr(kPackPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, slash), rest.substr(slash + 1)};
}

std::string make_pack_ref(std::string_view id, std::string_view relative_path) {
  return files::path_to_forward_slashes(id, relative_path);
}

std::optional<Path> find_pack_content(std::string_view reference) {
  const auto ref = parse_pack_ref(reference);
  if (!ref) return std::nullopt;
  for (const Path& root : package_roots()) {
    for (const PackEntry& entry : read_packs_in_root(root)) {
      if (entry.manifest.id != ref->first || !is_usable(entry)) continue;
      // A package that has the id but lacks the file does not end the search; a later one with the
      // same id may still supply it.
      if (auto file = file_in_package_content(entry.folder / kContentFolderName, ref->second)) return file;
    }
  }
  return std::nullopt;
}

std::vector<std::string> content_path_candidates(std::string_view path) {
  if (path.empty()) return {std::string()};
  std::string first(path);
  std::replace(first.begin(), first.end(), '\\', '/');
  std::string second;
  // "FACTORY\Basic\a.wav" gives "FACTORY/Basic/a.wav" and then "Basic/a.wav"; "Basic/a.wav" gives
  // the same two in the opposite order. For "FACTORY" alone the second candidate stays empty, and
  // look_in skips it.
  if (first.starts_with("FACTORY/")) {
    second = first.substr(kFactoryFolder.size() + 1);
  } else if (first != kFactoryFolder) {
    second = std::string(kFactoryFolder) + "/" + first;
  }
  return {std::move(first), std::move(second)};
}

std::optional<Path> resolve_content_ref(std::string_view reference, const std::optional<Path>& base_folder) {
  const auto ref = parse_pack_ref(reference);
  // Other packages are searched strictly by id, with no fallback to the base folder or to the
  // factory package.
  if (ref && ref->first != FACTORY_WAVETABLE_PACK_ID) return find_pack_content(reference);

  const std::optional<Path> factory = factory_wavetable_root();
  const std::string_view relative = ref ? ref->second : reference;
  const auto candidates = content_path_candidates(relative);
  if (candidates.front().empty()) return std::nullopt;

  using Finder = std::optional<Path> (*)(const Path&, std::string_view);
  // Tries every spelling in one folder before the caller moves on to the next, so the order of
  // folders outweighs the order of candidates. A folder that is not known counts as holding
  // nothing.
  auto look_in = [&](const std::optional<Path>& folder, Finder find) -> std::optional<Path> {
    if (!folder) return std::nullopt;
    for (const std::string& candidate : candidates) {
      if (candidate.empty()) continue;
      if (auto file = find(*folder, candidate)) return file;
    }
    return std::nullopt;
  };
  // The same two folders are searched either way, only in a different order: a reference that
  // names the factory package prefers it, while a plain path prefers the user's own file.
  if (ref) {
    if (auto file = look_in(factory, file_in_package_content)) return file;
    return look_in(base_folder, file_in_user_folder);
  }
  if (auto file = look_in(base_folder, file_in_user_folder)) return file;
  return look_in(factory, file_in_package_content);
}

std::optional<Path> factory_wavetable_pack_in(const std::vector<PackEntry>& entries) {
  for (const PackEntry& entry : entries) {
    if (entry.manifest.id == FACTORY_WAVETABLE_PACK_ID && is_usable(entry)) {
      // The path is built without checking that the folder exists; the file lookups find that out.
      return entry.folder / kContentFolderName;
    }
  }
  return std::nullopt;
}

std::optional<Path> find_factory_wavetable_pack(const std::vector<Path>& roots) {
  for (const Path& root : roots) {
    if (auto found = factory_wavetable_pack_in(read_packs_in_root(root))) return found;
  }
  return std::nullopt;
}

std::optional<Path> factory_wavetable_root() {
  FactoryRootCache& cache = factory_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.finished_at && std::chrono::steady_clock::now() - *cache.finished_at < kFactoryCacheLifetime) {
      return cache.root;
    }
  }
  // Runs without the mutex, so that reading the packages does not hold up callers that only want
  // the stored answer. Several threads may therefore look at the same time, and the last to finish
  // sets the record.
  std::optional<Path> root = find_factory_wavetable_pack(package_roots());
  remember_factory_wavetable_root(root);
  return root;
}

std::optional<Path> last_factory_wavetable_root() {
  FactoryRootCache& cache = factory_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.finished_at) {
      if (std::chrono::steady_clock::now() - *cache.finished_at >= kFactoryCacheLifetime) {
        // The worker sees the same outdated record and so does the full lookup. Starting it with
        // the mutex held cannot deadlock: start joins only a thread whose body has returned, and
        // it is the body that takes this mutex. When a worker is already running or none can be
        // started, the old answer stands and a later call tries again.
        cache.refresh.start([](const std::atomic<bool>&) { (void)factory_wavetable_root(); });
      }
      return cache.root;
    }
  }
  return factory_wavetable_root();
}

void remember_factory_wavetable_root(std::optional<Path> root) {
  FactoryRootCache& cache = factory_cache();
  std::lock_guard lock(cache.mutex);
  cache.finished_at = std::chrono::steady_clock::now();
  cache.root = std::move(root);
}

void forget_factory_wavetable_root() {
  FactoryRootCache& cache = factory_cache();
  std::lock_guard lock(cache.mutex);
  cache.finished_at.reset();
  cache.root.reset();
}

void age_factory_wavetable_root(std::chrono::seconds by) {
  FactoryRootCache& cache = factory_cache();
  std::lock_guard lock(cache.mutex);
  // Moves the time stamp back rather than the clock forward: after 10 seconds or more the record
  // counts as outdated in both lookups. Without a stored answer there is nothing to age.
  if (cache.finished_at) *cache.finished_at -= by;
}

bool factory_wavetable_root_refreshing() { return factory_cache().refresh.running(); }

std::vector<PackListing> list_packs_of_kind(const PackKind& kind) {
  std::vector<PackListing> listings;
  std::set<std::string> listed;
  for (const Path& root : package_roots()) {
    for (PackEntry& entry : read_packs_in_root(root)) {
      if (!(PackKind::from_text(entry.manifest.kind) == kind) || !is_usable(entry)) continue;
      // Comes after the usability test, so an unusable package does not hide a usable one with the
      // same id further on. It must also precede the push below, which moves the id away.
      if (!listed.insert(entry.manifest.id).second) continue;
      listings.push_back(PackListing{std::move(entry.manifest.id), std::move(entry.manifest.title),
                                     std::move(entry.folder), std::move(entry.manifest.page_url),
                                     entry.status});
    }
  }
  // Titles come through the JSON reader, which takes only well-formed UTF-8 (a lone surrogate escape
  // reads as U+FFFD), so the sort keys never hold the stray bytes that to_lower keeps as they are.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(listings.size());
  // Each title is lower-cased once instead of at every comparison, and the index leads back to its
  // listing. The stable sort leaves packages with equal titles in the order they were found.
  for (std::size_t i = 0; i < listings.size(); ++i) keys.emplace_back(to_lower(listings[i].title), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PackListing> sorted;
  sorted.reserve(listings.size());
  for (const auto& key : keys) sorted.push_back(std::move(listings[key.second]));
  return sorted;
}

bool is_in_package_folder(const Path& path) {
  // Works on the text of the paths alone, so the path need not exist and links are not followed.
  // Normalising first resolves "..": with a root "/r", the path "/r/a/../../x" becomes "/x" and
  // does not count as inside.
  const Path normal = path.lexically_normal();
  for (const Path& root : package_roots()) {
    if (path_within(root.lexically_normal(), normal)) return true;
  }
  return false;
}

}  // namespace qlr::packages
