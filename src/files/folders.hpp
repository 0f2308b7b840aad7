#pragma once
// Where every subsystem keeps its files.
//
// The program's own folder is "<AppData>/Orvendel/Quillora V2": preferences, the update cache, package
// receipts and the Presets and Snapshots folders live there. Scales, wavetables and content packages are
// shared with the maker's other programs and sit one level up in "<AppData>/Orvendel". Machine-wide
// packages live in "<ProgramData>/Orvendel/Packages". The base folders come from platform/known_folders.
//
// The helpers hold no state and take no lock: every call reads the environment afresh, and callable
// from any thread. A helper answers nothing when its base folder is unknown or its folder cannot be
// created; callers then skip their file work.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qlr::files {

inline constexpr std::string_view kMakerFolderName = "Orvendel";
inline constexpr std::string_view kProductFolderName = "Quillora V2";
inline constexpr std::string_view kPresetsFolderName = "Presets";
inline constexpr std::string_view kSnapshotsFolderName = "Snapshots";
inline constexpr std::string_view kTakesFolderName = "Takes";
inline constexpr std::string_view kScalesFolderName = "Scales";
inline constexpr std::string_view kPackagesFolderName = "Packages";
inline constexpr std::string_view kWavetablesFolderName = "Wavetables";

using Path = std::filesystem::path;

/// "<AppData>/Orvendel/Quillora V2"; only built, never created. [thread-safe]
std::optional<Path> app_data_root();

/// `name` ("Presets", "Snapshots") inside the program's folder, created with its parents. [thread-safe]
std::optional<Path> app_data_subdir(std::string_view name);

/// "Snapshots/Takes" inside the program's folder, created with its parents. [thread-safe]
std::optional<Path> takes_dir();

/// The shared "<AppData>/Orvendel/Scales", created with its parents. [thread-safe]
std::optional<Path> scales_dir();

/// The per-user "<AppData>/Orvendel/Packages", created with its parents. [thread-safe]
std::optional<Path> packages_dir();

/// The shared "<AppData>/Orvendel/Wavetables", created with its parents. A legacy "Wavetables" folder
/// inside the program's folder is first moved into it (see migrate_legacy_folder). [thread-safe]
std::optional<Path> wavetables_dir();

/// The machine-wide "<ProgramData>/Orvendel/Packages"; neither created nor tested. [thread-safe]
std::optional<Path> system_packages_dir();

/// The status line of an editor that has no data folder to save into.
inline constexpr std::string_view kNoDataFolderText =
    "Settings and presets cannot be saved: no data folder can be made";

/// Why the program's own folder cannot be made or written (no base folder, a file in the way, no
/// rights), or nothing when it is there and writable. Makes the folder when it is missing.
/// [thread-safe]
std::optional<std::string> data_folder_problem();

/// Creates `dir` with its missing parents; answers it back, or nothing when `dir` is nothing or the
/// folder cannot be created. An existing folder is no failure. [thread-safe]
std::optional<Path> ensure_dir(std::optional<Path> dir);

/// Moves an entry that is not a folder to `destination`, where nothing may be yet: a rename that never
/// replaces, else (another file system) a copy, after which the original is deleted. A link moves as a
/// link. A copy that fails (a full disk) leaves nothing at `destination` and the original in place, so
/// a later move tries again. False when the entry stays where it was. [thread-safe]
bool move_to_free_name(const Path& entry, const Path& destination);

/// Moves the content of `source` into `target` file by file, recursively, then removes `source` when it
/// is empty. A file never replaces anything already present at its destination, so the newer folder's
/// files win and a clashing legacy file stays behind (with its folder). Failures on single entries are
/// ignored; the result is the error of listing `source` or of removing it at the end. [thread-safe]
Result<void> migrate_legacy_folder(const Path& source, const Path& target);

/// The stored reference of a file inside a content package: "pack:<id>/<path>", every backslash of
/// `relative_path` turned into a forward slash.
std::string path_to_forward_slashes(std::string_view package_id, std::string_view relative_path);

}  // namespace qlr::files
