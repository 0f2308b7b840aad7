#pragma once
// Reading files that anybody may have put in a folder: the open never blocks (a FIFO or a device named
// like a data file opens at once and is then refused), only a regular file is read (a link is followed
// and its target must be one), and no read goes beyond a cap, however much the file gives.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qlr {

/// How a capped read ended: the whole file was read, or `take` asked to stop.
enum class CappedRead { kWhole, kStopped };

/// Reads a regular file chunk by chunk, handing each to `take` (false stops the read). Fails without
/// blocking for anything that is not a regular file, and as soon as more than `cap` bytes came.
/// [thread-safe]
Result<CappedRead> read_regular_file_chunks(const std::filesystem::path& path, std::uintmax_t cap,
                                            const std::function<bool(std::string_view)>& take);

/// The whole content of a regular file of at most `cap` bytes, or why it cannot be had. [thread-safe]
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t cap);

}  // namespace qlr
