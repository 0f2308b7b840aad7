#pragma once
// Texts taken from paths, for names shown to the user.

#include <filesystem>
#include <string>

namespace qlr {

/// The file name without its last extension, as UTF-8 (ill-formed bytes become U+FFFD). Trailing
/// slashes are passed over ("dir/sub/" gives "sub"); a leading dot is not an extension; empty for a
/// path without a file name ("/", ".", "..", "a/..").
std::string file_stem_text(const std::filesystem::path& path);

}  // namespace qlr
