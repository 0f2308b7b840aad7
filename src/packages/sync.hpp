#pragma once
// Synchronisation: bringing what is installed from packages in line with the packages present.
//
// Runs when the editor state is created, on the thread that creates the plug-in object, right after
// the legacy Scales migration. It reads both package roots, decides which packages are eligible (the
// per-user root shadows machine-wide packages of the same id), installs and removes content through
// install_pack_content and keeps the receipts of both roots. Two processes that synchronise at the
// same time take turns on an advisory lock in the per-user Packages folder, so neither loses the
// other's receipts. The host's thread never waits for that turn: when another process holds the lock,
// the migration and the synchronisation run on a worker thread as soon as it is released. Nothing is
// shown to the user; the report is the only trace.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packages/discovery.hpp"
#include "packages/receipts.hpp"

namespace qlr::packages {

/// The outcome of one synchronisation.
struct JpkxSyncReport {
  std::vector<std::string> installed;
  std::vector<std::string> removed;
  std::vector<std::string> tampered;
  std::vector<std::pair<std::string, std::string>> requires_newer;  // (id, lowest version asked for)
  /// Packages that cannot be used for the shape of their tree, with the reason (user root first).
  std::vector<std::pair<std::string, std::string>> refused = {};  // (id, reason)
  /// Files the user had changed that an update would have replaced: each stays, renamed beside the
  /// package's new file.
  std::vector<std::pair<std::string, std::string>> kept = {};  // (path of the package's file, kept copy)
};

/// One package root as the synchronisation read it.
struct PackRootSync {
  Path receipts_path;
  std::vector<PackEntry> pack_entries;          // ordered by id
  std::map<std::string, std::size_t> eligible;  // id → position in pack_entries
  Receipts receipts;
};

/// The start of every editor state: migrate_legacy_scales_folder, then sync_packages with its report
/// printed, both on one worker thread (after another process's synchronisation, when one runs), so that
/// the editor's open never waits for a package to be verified; false. Only when no thread can be had do
/// they run here (true). [main-thread]
bool start_package_sync();

/// True while a synchronisation that start_package_sync left to a worker waits or runs; for tests.
bool package_sync_waiting();

/// Synchronises the per-user and machine-wide roots into the Presets folder, waiting up to 30 seconds
/// for another process's synchronisation (an empty report when it is still running). [any thread]
JpkxSyncReport sync_packages();

/// The synchronisation with its folders named; `system_root` may be absent.
JpkxSyncReport sync_package_roots(const Path& user_root, const std::optional<Path>& system_root,
                                  const Path& presets_folder, std::string_view version);

/// Reads one root (absent: no packages) and its receipts; appends to `tampered` and `requires_newer`.
PackRootSync sync_package_root(const std::optional<Path>& root, const Path& receipts_path,
                               std::string_view version, const std::set<std::string>& shadowed,
                               JpkxSyncReport& report);

/// The lowest minimum version among the manifest's targets for this product, when its targets do not
/// match now; nothing otherwise.
std::optional<std::string> required_pack_version(const JpkxManifest& manifest, std::string_view product_key,
                                                 std::string_view version);

/// "JPKX sync: installati [...] · ritirati [...] · manomessi [...]" and a line break, or nothing when
/// nothing was installed, removed or found tampered.
std::optional<std::string> sync_report_line(const JpkxSyncReport& report);

/// Writes sync_report_line to standard error when there is one, then one line for each refused
/// package ("JPKX sync: refused <id>: <reason>") and each kept file ("JPKX sync: kept <copy>").
void print_sync_report(const JpkxSyncReport& report);

/// The status line for the user when a synchronisation kept changed files beside an update ("Kept your
/// version of <name> beside the package's update", or the count when there are several); nothing
/// otherwise.
std::optional<std::string> sync_status_text(const JpkxSyncReport& report);

/// Takes the status line the last synchronisation left for the editor, if any. [thread-safe]
std::optional<std::string> take_sync_status_text();

/// Moves a "Scales" folder of the program's own folder into the shared Scales folder; files that
/// receipts record there are deleted and their receipts dropped. Waits like sync_packages. [any thread]
void migrate_legacy_scales_folder();

/// Moves the tree of `source` into `destination` without replacing anything, deleting the protected
/// files instead of moving them, then removes `source` when it is empty. Links are moved as links.
void move_legacy_tree(const Path& source, const Path& destination, const std::set<Path>& protected_files);

}  // namespace qlr::packages
