#pragma once
// Handing folders, files and web links to the desktop: "xdg-open", started with an argument vector and
// not waited for. Web links must be https; anything else is refused before a program is started.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace qlr::platform {

/// Shows a folder in the file manager, or opens a file with its usual program. Fails when the opener
/// cannot be started. [thread-safe]
Result<void> open_in_file_manager(const std::filesystem::path& path);

/// True for an "https://" link with a host and no white space or control characters.
bool is_openable_web_link(std::string_view url) noexcept;

/// Opens an https link in the web browser. Fails for any other link, or when the opener cannot be
/// started. [thread-safe]
Result<void> open_web_link(std::string_view url);

}  // namespace qlr::platform
