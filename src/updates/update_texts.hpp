#pragma once
// What the editor shows of the update check: the age of the last check, the status line of the
// UPDATES section, the header badge and About line decisions, the addresses their clicks open, and
// the fixed texts around them. Nothing here draws or makes a request.

#include <cstdint>
#include <string>
#include <string_view>

#include "updates/update_types.hpp"

namespace qlr::updates {

inline constexpr std::string_view kCheckingText = "Checking\u2026";
inline constexpr std::string_view kFirstRunNoticeText =
    "Quillora checks for updates once a day  \u00b7  OPTIONS \u2192 GENERAL \u2192 UPDATES to turn it off";
inline constexpr std::string_view kDailyCheckLabel = "Daily check";
inline constexpr std::string_view kDailyCheckOffHover =
    "No automatic request, ever. You can still press CHECK NOW.";
inline constexpr std::string_view kCheckNowAlwaysWorksText =
    "CHECK NOW always works, even with the daily check off.";
inline constexpr std::string_view kCheckNowLabel = "CHECK NOW";
inline constexpr std::string_view kWhatsNewHover = "Opens the release page in your browser.";
inline constexpr std::string_view kDownloadLabel = "DOWNLOAD FOR LINUX";
inline constexpr std::string_view kDownloadHover = "Direct download of the installer for this system.";
inline constexpr std::string_view kAboutLineHover = "Open the download page";
inline constexpr std::size_t kShownNotesChars = 300;

/// "just now", "{} min ago", "{} h ago" or "{} days ago" for the time `t_ms` seen from `now`; a time
/// in the future reads "just now".
std::string format_age(std::uint64_t t_ms, std::uint64_t now);

/// The same, seen from now_ms().
std::string format_age(std::uint64_t t_ms);

/// Whether `status` knows a release newer than this build.
bool newer_release_known(const UpdateStatus& status);

/// The one-line status of the UPDATES section ("Checking…", "… available …", "Up to date …",
/// "Could not check (…) …", "Not checked yet …").
std::string version_label(const UpdateStatus& status, std::uint64_t now);
std::string version_label(const UpdateStatus& status);

/// Whether the header bar shows its badge: a newer release is known and its version differs, byte for
/// byte, from the dismissed one (the preference `update_dismissed`).
bool update_badge_visible(const UpdateStatus& status, std::string_view dismissed_version);

/// "↑ {version}" on the badge, and its hover text.
std::string update_badge_label(const Latest& latest);
std::string update_badge_hover(const Latest& latest);

/// "WHAT'S NEW IN {version}" of the UPDATES section.
std::string whats_new_label(const Latest& latest);

/// "↑ {version} available" of the About block.
std::string about_update_line(const Latest& latest);

/// The first 300 characters of the notes, as shown under the buttons.
std::string shown_notes(const Latest& latest);

/// The page a click on the badge, WHAT'S NEW or the About line opens: the release's `url` when it
/// passes the download-URL check again, else the product page of this build.
std::string release_page_url(const Latest& latest);

/// The installer address when it passes the download-URL check again, else empty (no download chip).
std::string installer_download_url(const Latest& latest);

}  // namespace qlr::updates
