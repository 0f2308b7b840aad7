#include "packages/sync.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "json/writer.hpp"
#include "packages/background_job.hpp"
#include "packages/confined_fs.hpp"
#include "packages/content_refs.hpp"
#include "packages/install.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockFileName = ".jpkx-sync.lock";
// How long a synchronisation that may wait waits for another process's synchronisation.
constexpr auto kLockPatience = std::chrono::seconds(30);
// How often a waiting synchronisation tries the lock again.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// An advisory lock on the per-user Packages folder, held while receipts are read and rewritten.
class PackagesLock {
 public:
  // Tries once when `patience` is zero; else tries again every kLockRetry until it is held, the
  // patience has run out or `stop` is set.
  PackagesLock(const Path& packages_folder, std::chrono::milliseconds patience,
               const std::atomic<bool>* stop = nullptr) {
    fd_ = ::open((packages_folder / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      held_ = true;  // a folder we cannot create a file in cannot be written by anybody else either
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!(held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0)) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        held_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      if (stop && stop->load(std::memory_order_acquire)) break;
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  ~PackagesLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PackagesLock(const PackagesLock&) = delete;
  PackagesLock& operator=(const PackagesLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The status line the last synchronisation at an editor start left for the editor.
struct SyncStatus {
  std::mutex mutex;
  std::optional<std::string> text;
};

SyncStatus& sync_status() {
  static SyncStatus status;
  return status;
}

// The synchronisation that waited for another process's: one per process at a time, since one run
// after the other process is done serves every instance that found the lock taken.
BackgroundJob& waiting_sync() {
  // Made after the factory root cache that its body fills, so that at exit it is stopped first.
  (void)factory_wavetable_root_refreshing();
  static BackgroundJob job;
  return job;
}

// The folder a path names, lexically normalised and without a trailing separator, so that "/a/b/",
// "/a/./b" and "/a/c/../b" all name "/a/b".
Path folder_name(const Path& path) {
  Path normal = path.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

bool same_folder(const Path& a, const Path& b) { return folder_name(a) == folder_name(b); }

void append_id_list(std::string& line, const std::vector<std::string>& ids) {
  line += '[';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) line += ", ";
    json::append_string(line, ids[i]);
  }
  line += ']';
}

bool has_dot_dot(const Path& path) {
  for (const Path& part : path) {
    if (part == "..") return true;
  }
  return false;
}

bool recorded_inside(const Receipt& receipt, const Path& folder) {
  for (const std::string& file : receipt.files) {
    const Path path = Path(file).lexically_normal();
    if (!has_dot_dot(path) && path_within(folder, path)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> required_pack_version(const JpkxManifest& manifest, std::string_view product_key,
                                                 std::string_view version) {
  if (targets_match(manifest, product_key, version)) return std::nullopt;
  std::optional<std::string_view> candidate;
  for (const std::string& text : manifest.targets) {
    const PackTarget target = split_pack_target(text);
    if (!target.minimum || (target.name != "*" && target.name != product_key)) continue;
    if (!candidate || parse_pack_version(*target.minimum) < parse_pack_version(*candidate)) {
      candidate = target.minimum;
    }
  }
  if (!candidate) return std::nullopt;
  return std::string(*candidate);
}

PackRootSync sync_package_root(const std::optional<Path>& root, const Path& receipts_path,
                               std::string_view version, const std::set<std::string>& shadowed,
                               JpkxSyncReport& report) {
  PackRootSync sync;
  sync.receipts_path = receipts_path;
  if (root) sync.pack_entries = read_packs_in_root(*root);
  for (std::size_t i = 0; i < sync.pack_entries.size(); ++i) {
    const PackEntry& entry = sync.pack_entries[i];
    const std::string& id = entry.manifest.id;
    if (shadowed.count(id)) continue;
    if (entry.status == SignatureStatus::Invalid) {
      report.tampered.push_back(id);
      continue;
    }
    if (!entry.refused.empty()) {
      report.refused.emplace_back(id, entry.refused);
      continue;
    }
    if (entry.manifest.jpkx != 1) continue;
    if (targets_match(entry.manifest, PACK_PRODUCT_KEY, version)) {
      sync.eligible.insert_or_assign(id, i);
    } else if (auto needed = required_pack_version(entry.manifest, PACK_PRODUCT_KEY, version)) {
      report.requires_newer.emplace_back(id, std::move(*needed));
    }
  }
  sync.receipts = load_receipts(receipts_path);
  return sync;
}

namespace {

// The synchronisation of both roots; `factory`, when given, receives the factory wavetable package's
// content folder among the packages read.
JpkxSyncReport sync_roots(const Path& user_root, const std::optional<Path>& system_root,
                          const Path& presets_folder, std::string_view version,
                          std::optional<Path>* factory) {
  std::optional<Path> system = system_root;
  std::error_code ec;
  if (system && (same_folder(*system, user_root) || !fs::is_directory(*system, ec))) system.reset();

  JpkxSyncReport report;
  std::vector<PackRootSync> roots(2);
  roots[1] = sync_package_root(user_root, user_root / kUserReceiptsFileName, version, {}, report);
  std::set<std::string> shadowed;
  for (const auto& item : roots[1].eligible) shadowed.insert(item.first);
  roots[0] = sync_package_root(system, user_root / kSystemReceiptsFileName, version, shadowed, report);
  if (factory) {
    *factory = factory_wavetable_pack_in(roots[1].pack_entries);
    if (!*factory) *factory = factory_wavetable_pack_in(roots[0].pack_entries);
  }
  install_pack_content(roots, presets_folder, report);
  return report;
}

struct SyncFolders {
  Path user_root;
  Path presets;
};

// The folders the synchronisation needs, created when missing; nothing when one is unavailable.
std::optional<SyncFolders> sync_folders() {
  const auto user_root = files::packages_dir();
  const auto scales = files::scales_dir();
  const auto presets = files::app_data_subdir(files::kPresetsFolderName);
  if (!user_root || !scales || !presets) return std::nullopt;
  return SyncFolders{*user_root, *presets};
}

// The synchronisation proper, with the lock held. Every package is read anyway, so the factory root
// found among them is what the factory root lookup answers next.
JpkxSyncReport sync_locked(const SyncFolders& folders) {
  std::optional<Path> factory;
  JpkxSyncReport report =
      sync_roots(folders.user_root, files::system_packages_dir(), folders.presets, kBuildVersion, &factory);
  remember_factory_wavetable_root(std::move(factory));
  return report;
}

void migrate_locked();

// The editor state's start-up work: the migration, then the synchronisation and its report.
void migrate_and_sync_locked() {
  migrate_locked();
  const auto folders = sync_folders();
  if (!folders) return;
  const JpkxSyncReport report = sync_locked(*folders);
  print_sync_report(report);
  if (auto text = sync_status_text(report)) {
    std::lock_guard lock(sync_status().mutex);
    sync_status().text = std::move(text);
  }
}

}  // namespace

JpkxSyncReport sync_package_roots(const Path& user_root, const std::optional<Path>& system_root,
                                  const Path& presets_folder, std::string_view version) {
  return sync_roots(user_root, system_root, presets_folder, version, nullptr);
}

JpkxSyncReport sync_packages() {
  const auto folders = sync_folders();
  if (!folders) return {};
  PackagesLock lock(folders->user_root, kLockPatience);
  if (!lock.held()) return {};
  return sync_locked(*folders);
}

bool start_package_sync() {
  // Verifying a package reads every byte of it: never on the calling thread, which is the host's main
  // thread in the plug-in.
  const std::optional<fs::path> packages = files::packages_dir();
  const auto body = [packages](const std::atomic<bool>& stop) {
    if (!packages) {
      migrate_and_sync_locked();  // no user Packages folder: nothing to lock
      return;
    }
    while (!stop.load(std::memory_order_acquire)) {
      const PackagesLock lock(*packages, kLockPatience, &stop);
      if (lock.held()) {
        migrate_and_sync_locked();
        return;
      }
    }
  };
  if (waiting_sync().start(body) || waiting_sync().running()) return false;
  // No thread to be had: the editor still gets its packages, verified here.
  const std::atomic<bool> never{false};
  body(never);
  return true;
}

bool package_sync_waiting() { return waiting_sync().running(); }

std::optional<std::string> sync_report_line(const JpkxSyncReport& report) {
  if (report.installed.empty() && report.removed.empty() && report.tampered.empty()) return std::nullopt;
  std::string line = "JPKX sync: installati ";
  append_id_list(line, report.installed);
  line += " \u00B7 ritirati ";
  append_id_list(line, report.removed);
  line += " \u00B7 manomessi ";
  append_id_list(line, report.tampered);
  line += '\n';
  return line;
}

void print_sync_report(const JpkxSyncReport& report) {
  if (const auto line = sync_report_line(report)) std::fputs(line->c_str(), stderr);
  for (const auto& [id, reason] : report.refused) {
    std::string line = "JPKX sync: refused ";
    json::append_string(line, id);
    line += ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
  }
  for (const auto& [file, copy] : report.kept) {
    std::fputs(("JPKX sync: kept " + copy + "\n").c_str(), stderr);
  }
}

std::optional<std::string> sync_status_text(const JpkxSyncReport& report) {
  if (report.kept.empty()) return std::nullopt;
  if (report.kept.size() == 1) {
    const std::string name = utf8_lossy(Path(report.kept.front().first).filename().native());
    const std::string copy = utf8_lossy(Path(report.kept.front().second).filename().native());
    return "Kept your version of " + name + " as " + copy + " beside the package's update";
  }
  return "Kept your versions of " + std::to_string(report.kept.size()) +
         " changed presets beside the package's update";
}

std::optional<std::string> take_sync_status_text() {
  std::lock_guard lock(sync_status().mutex);
  return std::exchange(sync_status().text, std::nullopt);
}

void move_legacy_tree(const Path& source, const Path& destination, const std::set<Path>& protected_files) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const Path entry = it->path();
    const Path target = destination / entry.filename();
    std::error_code entry_ec;
    const fs::file_status status = fs::symlink_status(entry, entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(status)) {
      fs::create_directory(target, entry_ec);
      // Only into a real folder: a link planted at the destination would lead the move elsewhere.
      if (fs::is_directory(fs::symlink_status(target, entry_ec)))
        move_legacy_tree(entry, target, protected_files);
      continue;
    }
    if (fs::is_regular_file(status) && protected_files.count(entry.lexically_normal())) {
      fs::remove(entry, entry_ec);
      continue;
    }
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
    std::error_code there_ec;
    if (fs::exists(fs::symlink_status(target, there_ec))) continue;
    files::move_to_free_name(entry, target);
  }
  fs::remove(source, ec);  // only when empty
}

namespace {

void migrate_locked() {
  const auto product = files::app_data_root();
  if (!product) return;
  const Path old_folder = *product / files::kScalesFolderName;
  std::error_code ec;
  // A linked folder is left alone: moving its content would empty a folder outside our data.
  if (!fs::is_directory(fs::symlink_status(old_folder, ec))) return;
  const auto new_folder = files::scales_dir();
  if (!new_folder || same_folder(old_folder, *new_folder)) return;

  const auto packages = files::packages_dir();
  std::vector<Path> receipts_files;
  if (packages) {
    receipts_files = {*packages / kUserReceiptsFileName, *packages / kSystemReceiptsFileName};
  }
  const Path old_normal = old_folder.lexically_normal();
  std::set<Path> protected_files;
  for (const Path& file : receipts_files) {
    for (const auto& [id, receipt] : load_receipts(file)) {
      for (const std::string& recorded : receipt.files) {
        const Path path = Path(recorded).lexically_normal();
        if (!has_dot_dot(path) && path_within(old_normal, path)) protected_files.insert(path);
      }
    }
  }
  fs::create_directories(*new_folder, ec);
  move_legacy_tree(old_folder, *new_folder, protected_files);
  for (const Path& file : receipts_files) {
    Receipts receipts = load_receipts(file);
    const std::size_t removed =
        std::erase_if(receipts, [&](const auto& item) { return recorded_inside(item.second, old_normal); });
    if (removed > 0) save_receipts(file, receipts);
  }
}

}  // namespace

void migrate_legacy_scales_folder() {
  std::optional<PackagesLock> lock;
  if (const auto packages = files::packages_dir()) {
    lock.emplace(*packages, kLockPatience);
    if (!lock->held()) return;
  }
  migrate_locked();
}

}  // namespace qlr::packages
