#pragma once
// Opening files that anybody may have put in a folder: the open never blocks (a FIFO or a device named
// like a data file opens at once and is then refused), only a regular file is taken, and no read goes
// beyond a cap, however much the file gives. Reading follows a link and its target must be a regular
// file; appending (logs) follows no link, creates the file private to the user and takes only a file
// the user owns.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/file_descriptor.hpp"
#include "common/result.hpp"

namespace qlr {

/// The refusal texts of the openers below (the others are the system's).
inline constexpr std::string_view kNotRegularFileText = "not a regular file";
inline constexpr std::string_view kFileTooLargeText = "file too large";
inline constexpr std::string_view kNotOwnFileText = "not the user's own file";

/// A regular file open for reading, with its size at the open.
struct RegularFile {
  FileDescriptor fd;
  std::uintmax_t size = 0;
};

/// Opens a regular file of at most `cap` bytes for reading without blocking. [thread-safe]
Result<RegularFile> open_regular_file(const std::filesystem::path& path, std::uintmax_t cap);

/// How a capped read ended: the whole file was read, or `take` asked to stop.
enum class CappedRead { kWhole, kStopped };

/// Reads a regular file chunk by chunk, handing each to `take` (false stops the read). Fails without
/// blocking for anything that is not a regular file, and as soon as more than `cap` bytes came.
/// [thread-safe]
Result<CappedRead> read_regular_file_chunks(const std::filesystem::path& path, std::uintmax_t cap,
                                            const std::function<bool(std::string_view)>& take);

/// The whole content of a regular file of at most `cap` bytes, or why it cannot be had. [thread-safe]
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t cap);

/// Opens a file for appending without blocking, creating it with `mode` when it is missing. A link
/// at `path` is refused, not followed, and so is anything but a regular file owned by the effective
/// user (another user's file in a shared folder would receive what we write). Nothing is read.
/// [thread-safe]
Result<FileDescriptor> open_regular_file_for_append(const std::filesystem::path& path, mode_t mode = 0600);

}  // namespace qlr
