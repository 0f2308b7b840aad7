/*
 * Checks the wording and links that users see, built from an UpdateStatus, a current time and the
 * version of this build. The expected labels are written for a build of 2.2.4b, so they change
 * together with the build version. Most inputs come from status_with(), which fills in only the
 * fields these texts depend on. The functions under test are called directly, with no service,
 * thread or file involved.
 */
#include "updates/update_texts.hpp"

#include <gtest/gtest.h>

#include "updates/build_settings.hpp"
#include "updates/update_fixtures.hpp"

namespace qlr::updates {
namespace {

using fixtures::kNow;

TEST(FormatAge, Boundaries) {
  struct Case {
    std::uint64_t age;
    const char* text;
  };
  // Each unit is tested on both sides of its limit. Minutes start at 90 seconds, hours at 60
  // minutes and days at 48 hours, and values are cut, not rounded: 172,799,999 ms is one
  // millisecond short of 48 hours and reads as 47 h.
  const Case cases[] = {
      {0, "just now"},           {89'999, "just now"},        {90'000, "1 min ago"},
      {3'599'999, "59 min ago"}, {3'600'000, "1 h ago"},      {86'400'000, "24 h ago"},
      {172'799'999, "47 h ago"}, {172'800'000, "2 days ago"}, {10 * 86'400'000ull, "10 days ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_age(kNow - c.age, kNow), c.text) << c.age;
  // Both times are unsigned, so a plain subtraction would wrap to an enormous age here.
  EXPECT_EQ(format_age(kNow + 5'000'000, kNow), "just now") << "a time in the future";
}

// Without a version, latest stays empty, which stands for no release known; released is then
// ignored.
UpdateStatus status_with(std::optional<std::string> version, CheckStatus status, std::uint64_t last_ok = 0,
                         std::string released = "") {
  UpdateStatus s;
  if (version) s.latest = Latest{*version, released, "", "", ""};
  s.status = std::move(status);
  s.last_ok_ms = last_ok;
  return s;
}

TEST(VersionLabel, FirstMatchingRowWins) {
  const CheckStatus idle;
  const CheckStatus running{CheckStatus::Kind::Running, {}};
  const CheckStatus offline = CheckStatus::failed("offline");
  struct Case {
    UpdateStatus status;
    const char* text;
  };
  // The rows show the precedence. A running check hides even a newer release, and a known release
  // hides a later failure, so offline appears only when no release is known. The last row has a
  // finished check but an older release and no successful time, and still reads as not checked.
  const Case cases[] = {
      {status_with("2.3.0", running, kNow, "2026-01-02"), "Checking\u2026"},
      {status_with("2.3.0", idle, 0, "2026-01-02"),
       "2.3.0 available (released 2026-01-02)  \u00b7  you have 2.2.4b"},
      {status_with("2.3.0", offline), "2.3.0 available  \u00b7  you have 2.2.4b"},
      {status_with("2.2.4b", idle, kNow - 5 * 60'000),
       "Up to date  \u00b7  v2.2.4b  \u00b7  checked 5 min ago"},
      {status_with("2.2.4b", offline, kNow - 3 * 86'400'000ull),
       "Up to date  \u00b7  v2.2.4b  \u00b7  checked 3 days ago"},
      {status_with(std::nullopt, offline), "Could not check (offline)  \u00b7  v2.2.4b"},
      {status_with(std::nullopt, CheckStatus::failed("")), "Could not check ()  \u00b7  v2.2.4b"},
      {status_with(std::nullopt, idle), "Not checked yet  \u00b7  v2.2.4b"},
      {status_with("2.2.4", {CheckStatus::Kind::Done, {}}), "Not checked yet  \u00b7  v2.2.4b"},
  };
  for (const Case& c : cases) EXPECT_EQ(version_label(c.status, kNow), c.text);
}

TEST(UpdateBadge, ShownForNewerUndismissedReleases) {
  const UpdateStatus newer = status_with("2.3.0", {});
  EXPECT_TRUE(update_badge_visible(newer, ""));
  // Dismissing an older release does not hide a newer one; only the exact text of the offered
  // version does.
  EXPECT_TRUE(update_badge_visible(newer, "2.2.9"));
  EXPECT_FALSE(update_badge_visible(newer, "2.3.0"));
  EXPECT_TRUE(update_badge_visible(newer, "v2.3.0")) << "compared byte for byte";
  EXPECT_FALSE(update_badge_visible(status_with("2.2.4b", {}), ""));
  EXPECT_FALSE(update_badge_visible(status_with(std::nullopt, {}), ""));

  const Latest latest{"2.3.0", "", "", "", ""};
  EXPECT_EQ(update_badge_label(latest), "\u2191 2.3.0");
  EXPECT_EQ(about_update_line(latest), "\u2191 2.3.0 available");
  EXPECT_EQ(whats_new_label(latest), "WHAT'S NEW IN 2.3.0");
  EXPECT_EQ(update_badge_hover(latest),
            "Quillora 2.3.0 is available \u2014 click to open the download page. Details in OPTIONS \u2192 "
            "GENERAL \u2192 UPDATES.");
}

TEST(ReleaseLinks, CachedAddressesAreCheckedAgain) {
  if (!accepted_download_hosts().empty()) GTEST_SKIP() << "this build names download hosts";
  // A cache file may have been edited: an address no accepted host vouches for is never opened.
  const Latest tampered{"2.3.0", "", "", "https://evil.test/x", "https://evil.test/setup"};
  // With no accepted hosts, the page link falls back to the product page, while the installer link
  // has no fallback and becomes empty.
  EXPECT_EQ(release_page_url(tampered), product_page_url());
  EXPECT_EQ(installer_download_url(tampered), "");
}

TEST(ShownNotes, FirstThreeHundredCharacters) {
  std::string notes;
  // This character takes two bytes in UTF-8, so 301 of them make 602 bytes. The expected 600 bytes
  // are 300 whole characters, which a limit counted in bytes would miss.
  for (int i = 0; i < 301; ++i) notes += "\u00e9";
  const std::string shown = shown_notes(Latest{"", "", notes, "", ""});
  EXPECT_EQ(shown, notes.substr(0, 600));
}

}  // namespace
}  // namespace qlr::updates
