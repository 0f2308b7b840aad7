/*
 * Fixes how release versions are read and ordered. A text gives three numbers and, separately, a
 * suffix of lower-case letters; the comparison goes by the numbers first and then by the suffix.
 * Text that cannot be read as a version is never newer.
 */
#include "updates/version.hpp"

#include <gtest/gtest.h>

namespace qlr::updates {
namespace {

TEST(ParseReleaseVersion, AcceptsThreeNumbersWithDecorations) {
  struct Case {
    const char* text;
    std::optional<ReleaseNumbers> expected;
  };
  // The large values sit on either side of the 64-bit limit: 18446744073709551615 is the greatest
  // that fits, and one more is refused, not wrapped.
  const Case cases[] = {
      {"2.2.4b", ReleaseNumbers{2, 2, 4}},
      {"2.2.4+b", ReleaseNumbers{2, 2, 4}},
      {"v2.2.4", ReleaseNumbers{2, 2, 4}},
      {"vv2.2.4", ReleaseNumbers{2, 2, 4}},
      {"  2.2.4-rc1 \n", ReleaseNumbers{2, 2, 4}},
      {"10.0.18446744073709551615", ReleaseNumbers{10, 0, 18446744073709551615ull}},
      {"2.3", std::nullopt},
      {"2.3.0.1", std::nullopt},
      {"2..4", std::nullopt},
      {"2.2.4B", std::nullopt},
      {"V2.2.4", std::nullopt},
      {"2.2.18446744073709551616", std::nullopt},
      {"2.2.+4", std::nullopt},
      {"2.2. 4", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_release_version(c.text), c.expected) << c.text;
}

TEST(VersionSuffix, LetterSuffixes) {
  struct Case {
    const char* text;
    const char* suffix;
  };
  // A plus sign before the letters is dropped, while a hyphenated tag such as -rc1 gives no suffix
  // at all.
  const Case cases[] = {
      {"2.2.4b", "b"}, {"2.2.4+b", "b"}, {"2.2.4", ""},      {"2.2.4-rc1", ""},
      {"2.2.4+", ""},  {"2.2.4+B", ""},  {"2.2.4+bc", "bc"}, {" 2.2.4ab ", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(version_suffix(c.text), c.suffix) << c.text;
}

TEST(IsNewerVersion, AgainstThisBuild) {
  // With equal numbers the suffix decides: c follows b, and bb follows b because it is longer.
  for (const char* newer : {"2.3.0", "2.2.4c", "v2.2.5", "2.2.4+c", "2.2.4bb", "3.0.0-beta"}) {
    EXPECT_TRUE(is_newer_version(newer, kBuildVersion)) << newer;
  }
  // 2.2.4 and 2.2.4-rc1 both have an empty suffix, which ranks below b.
  for (const char* not_newer : {"2.2.4", "2.2.4b", "2.2.4+b", "2.2.4-rc1", "2.2", "2.2.3z", "junk", ""}) {
    EXPECT_FALSE(is_newer_version(not_newer, kBuildVersion)) << not_newer;
  }
  EXPECT_FALSE(is_newer_version("2.3.0", "not a version"));
}

}  // namespace
}  // namespace qlr::updates
