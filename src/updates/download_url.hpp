#pragma once
// The check that every release page or installer address passes before it is kept or opened: https,
// no user information, no port, no white space or control characters, and one of the accepted hosts.

#include <span>
#include <string>
#include <string_view>

namespace qlr::updates {

/// Longest accepted download URL in bytes, after trimming.
inline constexpr std::size_t kMaxDownloadUrlBytes = 512;

/// The trimmed `text` when it is an acceptable download URL on one of `accepted_hosts` (lower case),
/// otherwise the empty text. The URL comes back as received, capitals included.
std::string check_download_url(std::string_view text, std::span<const std::string_view> accepted_hosts);

/// The same against the hosts this build accepts.
std::string check_download_url(std::string_view text);

}  // namespace qlr::updates
