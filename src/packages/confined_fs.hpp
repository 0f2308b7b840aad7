#pragma once
// File-system helpers for trees that come from outside or that receipts name: canonical paths,
// component-wise containment and size-capped reads of regular files.
// Internal to the packages library. [thread-safe]

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qlr::packages {

/// Largest text file (manifest, signature file, receipts) read into memory.
inline constexpr std::size_t kMaxTextFileBytes = 16u << 20;

/// The path with every link and "." or ".." resolved; nothing when it does not exist.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

/// True when `path` equals `root` or lies below it, comparing whole components (both already in the
/// same form, for example canonical).
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);

/// The entry's kind after following links, when it stays inside `canonical_root`.
enum class EntryKind { Folder, File, Other, Outside, Missing };
EntryKind confined_kind(const std::filesystem::path& canonical_root, const std::filesystem::path& path,
                        std::filesystem::path* resolved = nullptr);

/// Opens a regular file for reading without following a link in its last component and without
/// blocking on special files; -1 when it is anything else or cannot be opened.
int open_regular_file(const std::filesystem::path& path);

/// The whole content of a regular file of at most `max_bytes` bytes; nothing on any failure.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes = kMaxTextFileBytes);

/// True for a relative path text whose every component is an ordinary name: not empty (a single
/// trailing "/" aside), not "." or "..", free of NUL bytes.
bool is_plain_relative_path(std::string_view path);

}  // namespace qlr::packages
