/*
 * Builds the data folders' paths from the platform's base folders, creates most of them on demand
 * and moves files between folders without replacing any. An unknown base folder passes as nullopt
 * from the path builders up to the caller. Asking for the wavetables folder also starts the
 * migration of the old one, which walks that tree and hands entries with a free name to the move.
 * The move tries an atomic rename first and falls back on copying and then deleting.
 */
#include "files/folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/bounded_read.hpp"
#include "common/file_descriptor.hpp"
#include "platform/known_folders.hpp"

namespace qlr::files {
namespace fs = std::filesystem;
using platform::KnownFolder;

namespace {

std::optional<Path> maker_folder(KnownFolder base) {
  auto root = platform::known_folder(base);
  if (!root) return std::nullopt;
  return *root / kMakerFolderName;
}

std::optional<Path> shared_folder(std::string_view name) {
  auto maker = maker_folder(KnownFolder::AppData);
  if (!maker) return std::nullopt;
  return ensure_dir(*maker / name);
}

/// Renames `from` to `to` only when nothing exists at `to`, atomically. Returns 0 or an errno value.
int rename_no_replace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // Other errors go back for the caller to tell apart: EEXIST means the name is taken, EXDEV that
  // the two paths are on different file systems.
  if (err != EINVAL && err != ENOSYS) return err;
  // The file system cannot rename without replacing: a hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

/// Copies a regular file's bytes to a new file `to`, which must not exist yet. Leaves nothing behind on
/// failure. Anything else (a FIFO, a device) is not copied: its open would wait or its read never end.
bool copy_to_new_file(const Path& from, const Path& to) {
  const Result<RegularFile> in = open_regular_file(from, UINTMAX_MAX);
  if (!in) return false;
  // O_EXCL refuses a name that is already there, so the unlink below can only hit a file this call
  // created.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return false;
  bool ok = read_chunks(in->fd.get(), [out](std::string_view chunk) { return write_all(out, chunk); });
  // Close can be the first to report a failed write, so its error also voids the copy and keeps
  // the original from being deleted.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace

bool move_to_free_name(const Path& entry, const Path& destination) {
  const int err = rename_no_replace(entry, destination);
  if (err == 0) return true;
  if (err == EEXIST) return false;  // a name taken meanwhile keeps its file
  std::error_code ec;
  // The status is that of the link itself, so a link whose target is gone is still recreated as a
  // link.
  if (fs::is_symlink(fs::symlink_status(entry, ec))) {
    fs::copy_symlink(entry, destination, ec);
    if (ec) return false;
  } else if (!copy_to_new_file(entry, destination)) {
    return false;
  }
  fs::remove(entry, ec);
  return true;
}

std::optional<Path> app_data_root() {
  auto maker = maker_folder(KnownFolder::AppData);
  if (!maker) return std::nullopt;
  return *maker / kProductFolderName;
}

std::optional<Path> app_data_subdir(std::string_view name) {
  auto root = app_data_root();
  if (!root) return std::nullopt;
  return ensure_dir(*root / name);
}

std::optional<Path> takes_dir() {
  auto snapshots = app_data_subdir(kSnapshotsFolderName);
  if (!snapshots) return std::nullopt;
  return ensure_dir(*snapshots / kTakesFolderName);
}

std::optional<Path> scales_dir() { return shared_folder(kScalesFolderName); }

std::optional<Path> packages_dir() { return shared_folder(kPackagesFolderName); }

std::optional<Path> wavetables_dir() {
  auto shared = shared_folder(kWavetablesFolderName);
  if (!shared) return std::nullopt;
  if (auto root = app_data_root()) {
    const Path legacy = *root / kWavetablesFolderName;
    std::error_code ec;
    // Runs again on each call while the old folder exists, as it does when clashing files stay
    // behind. The result is dropped because the shared folder is usable either way.
    if (fs::is_directory(legacy, ec)) (void)migrate_legacy_folder(legacy, *shared);
  }
  return shared;
}

std::optional<Path> system_packages_dir() {
  auto maker = maker_folder(KnownFolder::ProgramData);
  if (!maker) return std::nullopt;
  return *maker / kPackagesFolderName;
}

std::optional<std::string> data_folder_problem() {
  const std::optional<Path> root = app_data_root();
  if (!root) return std::string("no base folder (APPDATA, XDG_DATA_HOME and HOME are unset or not absolute)");
  std::error_code made;
  fs::create_directories(*root, made);
  std::error_code ignored;
  // The folder's presence decides, not the error of creating it; that error only adds its reason
  // to the message.
  if (!fs::is_directory(*root, ignored)) {
    return "cannot create " + root->string() + (made ? ": " + made.message() : std::string());
  }
  // Creating a file in a folder takes both write and search permission on it.
  if (::access(root->c_str(), W_OK | X_OK) != 0) {
    return "cannot write into " + root->string() + ": " + std::generic_category().message(errno);
  }
  return std::nullopt;
}

std::optional<Path> ensure_dir(std::optional<Path> dir) {
  if (!dir) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (!fs::is_directory(*dir, ec)) return std::nullopt;
  return dir;
}

Result<void> migrate_legacy_folder(const Path& source, const Path& target) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fail("cannot list " + source.string() + ": " + ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const Path entry = it->path();
    const Path destination = target / entry.filename();
    std::error_code entry_ec;
    if (fs::is_directory(entry, entry_ec)) {
      // The nested call removes the subfolder once it is empty, and only then can this level's
      // remove succeed. With "A/x" and "y" in the source and "y" already in the target, "x" moves
      // and "A" goes, but "y" stays and so does the source.
      fs::create_directories(destination, entry_ec);
      (void)migrate_legacy_folder(entry, destination);
      continue;
    }
    std::error_code query_ec;
    const fs::file_status there = fs::symlink_status(destination, query_ec);
    // A dangling link counts as a taken name too. A failed query still leads to the move, which
    // itself refuses a taken name.
    if (query_ec || !fs::exists(there)) move_to_free_name(entry, destination);
  }
  // Remove also answers false, without an error, when the folder is already gone; that counts as
  // success.
  if (!fs::remove(source, ec) && ec) return fail("cannot remove " + source.string() + ": " + ec.message());
  return {};
}

// Only the path is rewritten, the id goes in unchanged: "kit" and "Bells\Soft.wav" give
// "pack:kit/Bells/Soft.wav".
std::string path_to_forward_slashes(std::string_view package_id, std::string_view relative_path) {
  std::string path(relative_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string reference = "pack:";
  reference += package_id;
  reference += '/';
  return reference + path;
}

}  // namespace qlr::files
