#pragma once
// Writing a file so that readers see either the old content or the whole new one, never a part:
// the bytes go to a temporary file in the same folder, are flushed to the disk, and the temporary
// file is renamed over the target.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace qlr {

/// Permissions of a file the write creates: private to the user, or readable by everyone.
enum class FileAccess { Private /* 0600 */, Shared /* 0644 */ };

/// Replaces `path` with `bytes` atomically. The folder must exist. A target that is a symbolic link
/// is replaced by a regular file (the link's target is left alone). On failure the old file is
/// untouched and no temporary file is left behind. [thread-safe]
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               FileAccess access = FileAccess::Shared);

/// Writes `path` as write_file_atomic does, but only where nothing is: a file, link or folder of that
/// name, also one made by another writer while this one writes, is left alone and the write fails
/// ("File exists"). [thread-safe]
Result<void> write_new_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                   FileAccess access = FileAccess::Shared);

/// Whether anything is at `path`, a dangling link included: what write_new_file_atomic would refuse
/// to write over, and what a replacing write would replace. [thread-safe]
bool something_at(const std::filesystem::path& path);

}  // namespace qlr
