#pragma once
// Reading a tuning file from disk: the whole file as UTF-8 text, capped in size.

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace qlr::tuning {

/// Largest tuning file read; real scales and maps are a few kilobytes.
inline constexpr std::size_t kMaxTuningFileBytes = 4u << 20;

/// The whole file as text: UTF-8 as it is, any other bytes read as Latin-1. Fails with the system's
/// message or a size message for files above kMaxTuningFileBytes. Only regular files are read.
Result<std::string> read_tuning_text(const std::filesystem::path& path);

}  // namespace qlr::tuning
