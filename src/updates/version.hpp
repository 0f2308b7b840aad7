#pragma once
// Release version texts: this build's own, parsing "major.minor.patch" with an optional letter
// suffix, and deciding whether a release the update service names is newer than this build.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlr::updates {

/// This build's version as shown to the user and compared against releases.
inline constexpr std::string_view kBuildVersion = "2.2.4b";
/// The same version in the form the update service expects (a "+" before the letter).
inline constexpr std::string_view kServiceVersion = "2.2.4+b";

using ReleaseNumbers = std::array<std::uint64_t, 3>;

/// (major, minor, patch) of a version text such as "2.2.4b", "2.2.4+b", "v2.2.4" or "2.2.4-rc1";
/// nothing unless there are exactly three decimal numbers.
std::optional<ReleaseNumbers> parse_release_version(std::string_view text);

/// The letter suffix of a version text: "b" of "2.2.4b" and of "2.2.4+b"; empty for "2.2.4" and for
/// any text with a "-" (pre-release) and no "+".
std::string version_suffix(std::string_view text);

/// Whether `candidate` denotes a later release than `current`: numbers first, then the suffixes in
/// byte order. False when either text is not a version.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace qlr::updates
