/*
 * Reduces a received address to its trimmed form or to the empty string through a chain of checks
 * that return early. Trimming comes first, so the size limit, the character scan and the host
 * comparison all judge exactly the bytes that are returned.
 */
#include "updates/download_url.hpp"

#include <algorithm>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "updates/build_settings.hpp"
#include "updates/unicode_text.hpp"

namespace qlr::updates {
namespace {

constexpr std::string_view kScheme = "https://";

bool has_forbidden_character(std::string_view text) {
  // The loop has no step of its own: decode_utf8 moves `pos` forward, and a failed decode ends the
  // scan as forbidden.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = decode_utf8(text, pos);
    if (!c || is_control_character(*c) || is_unicode_white_space(*c)) return true;
  }
  return false;
}

}  // namespace

std::string check_download_url(std::string_view text, std::span<const std::string_view> accepted_hosts) {
  const std::string_view url = trim_unicode(text);
  if (url.empty() || url.size() > kMaxDownloadUrlBytes) return {};
  if (has_forbidden_character(url)) return {};
  if (!url.starts_with(kScheme) || url.size() == kScheme.size()) return {};

  const std::string_view rest = url.substr(kScheme.size());
  const std::string host = ascii_lower(rest.substr(0, rest.find_first_of("/?#")));
  if (host.empty()) return {};
  if (host.find_first_of("@:") != std::string::npos) return {};
  if (std::find(accepted_hosts.begin(), accepted_hosts.end(), host) == accepted_hosts.end()) return {};
  return std::string(url);
}

std::string check_download_url(std::string_view text) {
  return check_download_url(text, accepted_download_hosts());
}

}  // namespace qlr::updates
