#pragma once
// Replacing a file so that readers see the old content or the new, never a part of it.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace qlr::files {

/// Writes `content` to a temporary file beside `path`, flushes it to disk and renames it over `path`.
/// On any failure the temporary file is removed and `path` is left as it was.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace qlr::files
