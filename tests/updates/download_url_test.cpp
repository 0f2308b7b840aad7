/*
 * Checks which addresses check_download_url accepts: an accepted one comes back trimmed but
 * otherwise as written, and a refused one comes back as an empty string.
 */
#include "updates/download_url.hpp"

#include <gtest/gtest.h>

#include "updates/build_settings.hpp"
#include "updates/update_fixtures.hpp"

namespace qlr::updates {
namespace {

using fixtures::kHosts;

TEST(CheckDownloadUrl, AcceptsHttpsToAcceptedHostsOnly) {
  struct Case {
    std::string text;
    std::string expected;  // empty: rejected
  };
  // The prefix has 27 characters, so 485 more make an address of exactly 512, the longest
  // accepted; the case with one more "a" is refused.
  const std::string long_path(512 - std::string("https://maker.example.test/").size(), 'a');
  // Host letter case is ignored but kept in the result, while the scheme must be lower case. The
  // whole host must match, so an accepted name followed by another domain is refused, as are ports
  // and user names.
  const Case cases[] = {
      {"https://UPDATES.Example.test/Release/2.3.0", "https://UPDATES.Example.test/Release/2.3.0"},
      {"  https://maker.example.test\t", "https://maker.example.test"},
      {"https://www.maker.example.test?x=1", "https://www.maker.example.test?x=1"},
      {"https://maker.updates.example.test#notes", "https://maker.updates.example.test#notes"},
      {"https://maker.example.test/" + long_path, "https://maker.example.test/" + long_path},
      {"https://maker.example.test/" + long_path + "a", ""},
      {"https://updates.example.test:8443/x", ""},
      {"https://user@updates.example.test/x", ""},
      {"HTTPS://updates.example.test/x", ""},
      {"http://updates.example.test/x", ""},
      {"https://updates.example.test/a b", ""},
      {"https://updates.example.test/a\xC2\xA0"
       "b",
       ""},
      {"https://updates.example.test/a\x7F", ""},
      {"https://updates.example.test/a\xC2\x85"
       "b",
       ""},
      {"https://evil.test/updates.example.test", ""},
      {"https://updates.example.test.evil.test/", ""},
      {"https://", ""},
      {"https:///x", ""},
      {"", ""},
      {"https://updates.example.test/\xFF", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(check_download_url(c.text, kHosts), c.expected) << c.text;
}

TEST(CheckDownloadUrl, DefaultBuildAcceptsNoHost) {
  // The empty result is only certain when the build lists no hosts.
  if (!accepted_download_hosts().empty()) GTEST_SKIP() << "this build names download hosts";
  EXPECT_EQ(check_download_url("https://updates.example.test/x"), "");
}

}  // namespace
}  // namespace qlr::updates
