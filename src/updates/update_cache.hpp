#pragma once
// "updates.json" in the program's data folder: the times of the last check and of the last successful
// one, and the newest release that check named. Damaged files read as defaults; errors in either
// direction are silent.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "updates/update_types.hpp"

namespace qlr::updates {

inline constexpr std::string_view kUpdateCacheFileName = "updates.json";
/// A cache holds two times and one release of at most a few kilobytes; a larger file is not one.
inline constexpr std::uintmax_t kMaxUpdateCacheBytes = std::uintmax_t{1} << 20;

/// The file text: two-space indentation, keys last_check_ms, last_ok_ms, latest; no final line break.
std::string update_cache_text(const Cache& cache);

/// Reads the file text. Keys in any order, unknown keys skipped, 0 for a missing time, no release for
/// a missing or null `latest`, "" for a missing release field. A key given twice, a value of the
/// wrong kind or trailing text is an error.
Result<Cache> parse_update_cache(std::string_view text);

/// The cache kept in `folder`; defaults when the file is missing, unreadable, not a regular file, larger
/// than kMaxUpdateCacheBytes, not UTF-8 or malformed. Never blocks (a FIFO is refused at once).
Cache load_update_cache_file(const std::filesystem::path& folder);

/// Replaces the file in `folder` (created with its parents), atomically; errors are ignored.
void save_update_cache(const std::filesystem::path& folder, const Cache& cache);

}  // namespace qlr::updates
