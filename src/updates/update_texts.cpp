/*
 * Turns a status snapshot into the words and addresses the editor shows. The functions keep no
 * state; those that depend on time have an overload taking `now`, which the shorter form fills
 * from now_ms(). Whether a newer release is known is decided in one place, so the status line and
 * the badge agree.
 */
#include "updates/update_texts.hpp"

#include "updates/build_settings.hpp"
#include "updates/download_url.hpp"
#include "updates/unicode_text.hpp"
#include "updates/update_check.hpp"
#include "updates/version.hpp"

namespace qlr::updates {
namespace {

constexpr std::string_view kSeparator = "  \u00b7  ";
constexpr std::string_view kUpArrow = "\u2191 ";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

std::string format_age(std::uint64_t t_ms, std::uint64_t now) {
  // Division truncates, and the limits keep odd counts away: 90,000 ms reads "1 min ago",
  // 172,799,999 "47 h ago" and 172,800,000 "2 days ago", so "0 min" and "1 days" never appear.
  const std::uint64_t age = t_ms > now ? 0 : now - t_ms;
  if (age < 90'000) return "just now";
  if (age < 3'600'000) return std::to_string(age / 60'000) + " min ago";
  if (age < 172'800'000) return std::to_string(age / 3'600'000) + " h ago";
  return std::to_string(age / 86'400'000) + " days ago";
}

std::string format_age(std::uint64_t t_ms) { return format_age(t_ms, now_ms()); }

bool newer_release_known(const UpdateStatus& status) {
  return status.latest && is_newer_version(status.latest->version, kBuildVersion);
}

// The order of the cases is the priority. A known newer release outranks a failure, and so does
// any earlier success: after a failed check the line still reads "Up to date" with the age of that
// success. The failure text shows only when no check ever succeeded.
std::string version_label(const UpdateStatus& status, std::uint64_t now) {
  if (status.status.kind == CheckStatus::Kind::Running) return std::string(kCheckingText);
  if (newer_release_known(status)) {
    const Latest& latest = *status.latest;
    if (!latest.released.empty()) {
      return join({latest.version, " available (released ", latest.released, ")", kSeparator, "you have ",
                   kBuildVersion});
    }
    return join({latest.version, " available", kSeparator, "you have ", kBuildVersion});
  }
  if (status.last_ok_ms != 0) {
    // The temporary string from format_age lives until the full expression ends, so join can still
    // copy from its view.
    return join({"Up to date", kSeparator, "v", kBuildVersion, kSeparator, "checked ",
                 format_age(status.last_ok_ms, now)});
  }
  if (status.status.kind == CheckStatus::Kind::Failed) {
    return join({"Could not check (", status.status.failure, ")", kSeparator, "v", kBuildVersion});
  }
  return join({"Not checked yet", kSeparator, "v", kBuildVersion});
}

std::string version_label(const UpdateStatus& status) { return version_label(status, now_ms()); }

bool update_badge_visible(const UpdateStatus& status, std::string_view dismissed_version) {
  // The first test also guarantees that `latest` holds a value. Dismissing hides just that
  // version, so the next release brings the badge back.
  return newer_release_known(status) && status.latest->version != dismissed_version;
}

std::string update_badge_label(const Latest& latest) { return join({kUpArrow, latest.version}); }

std::string update_badge_hover(const Latest& latest) {
  return join(
      {"Quillora ", latest.version,
       " is available \u2014 click to open the download page. Details in OPTIONS \u2192 GENERAL \u2192 "
       "UPDATES."});
}

std::string whats_new_label(const Latest& latest) { return join({"WHAT'S NEW IN ", latest.version}); }

std::string about_update_line(const Latest& latest) { return join({kUpArrow, latest.version, " available"}); }

std::string shown_notes(const Latest& latest) {
  // The stored notes can be far longer than this; the cut here adds no mark.
  return std::string(first_chars(latest.notes, kShownNotesChars));
}

std::string release_page_url(const Latest& latest) {
  // The cache file is outside input: its address is checked again before anything opens it.
  std::string checked = check_download_url(latest.url);
  return checked.empty() ? std::string(product_page_url()) : checked;
}

// Unlike the release page there is no fallback: an empty result tells the caller to offer no
// download.
std::string installer_download_url(const Latest& latest) { return check_download_url(latest.installer_url); }

}  // namespace qlr::updates
