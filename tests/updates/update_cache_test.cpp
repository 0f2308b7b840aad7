/*
 * Pins down the JSON text of the update cache, how it is parsed back, and how the file behaves on
 * disk. Writing is checked byte for byte, while reading is tolerant of key order, missing keys and
 * unknown keys but strict about values. Loading has no error result in these tests: a missing,
 * malformed or unreadable file gives a default Cache, so callers need no failure path. The file
 * tests work in a temporary folder, and the name updates.json is part of what they fix.
 */
#include "updates/update_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "files/hostile_files.hpp"
#include "files/temp_env.hpp"

namespace qlr::updates {
namespace {

TEST(UpdateCacheText, ExactForm) {
  EXPECT_EQ(update_cache_text(Cache{}),
            "{\n  \"last_check_ms\": 0,\n  \"last_ok_ms\": 0,\n  \"latest\": null\n}");
  // The notes hold a line feed and double quotes, so the expected text shows both being escaped.
  // The empty last field is still written out as an empty string.
  const Cache full{1700000000123, 1700000000000,
                   Latest{"2.3.0", "2026-01-02", "Line\n\"two\"", "https://a.test/x", ""}};
  EXPECT_EQ(update_cache_text(full),
            "{\n"
            "  \"last_check_ms\": 1700000000123,\n"
            "  \"last_ok_ms\": 1700000000000,\n"
            "  \"latest\": {\n"
            "    \"version\": \"2.3.0\",\n"
            "    \"released\": \"2026-01-02\",\n"
            "    \"notes\": \"Line\\n\\\"two\\\"\",\n"
            "    \"url\": \"https://a.test/x\",\n"
            "    \"installer_url\": \"\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(parse_update_cache(update_cache_text(full)).value(), full);
}

TEST(ParseUpdateCache, LenientOrderStrictValues) {
  struct Case {
    const char* text;
    std::optional<Cache> expected;  // nothing: read as defaults
  };
  // An expected value lists what survives: in the first case the swapped keys still give
  // last_check_ms 7 and last_ok_ms 5, and the absent strings become empty. A repeated key is
  // refused at either level, not resolved to its first or last value.
  const Case cases[] = {
      {R"({"latest": {"version": "2.3.0"}, "last_ok_ms": 5, "last_check_ms": 7})",
       Cache{7, 5, Latest{"2.3.0", "", "", "", ""}}},
      {R"({"extra": [1, {"x": null}], "last_check_ms": 7})", Cache{7, 0, std::nullopt}},
      {R"({"latest": {"version": "1.0.0", "more": 1}})", Cache{0, 0, Latest{"1.0.0", "", "", "", ""}}},
      {"{}", Cache{}},
      {R"({"latest": null})", Cache{}},
      {R"({"last_ok_ms": -1})", std::nullopt},
      {R"({"last_ok_ms": 1.5})", std::nullopt},
      {R"({"last_ok_ms": "5"})", std::nullopt},
      {R"({"last_check_ms": 1, "last_check_ms": 2})", std::nullopt},
      {R"({"latest": {"url": "a", "url": "b"}})", std::nullopt},
      {R"({"latest": {"version": 2}})", std::nullopt},
      {R"({"latest": 5})", std::nullopt},
      {R"({"last_check_ms": 1} x)", std::nullopt},
      {"[1, 2]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_update_cache(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
      EXPECT_EQ(parsed.value(), *c.expected) << c.text;
    } else {
      EXPECT_FALSE(parsed.ok()) << c.text;
    }
  }
}

TEST(UpdateCacheFile, SavesAndLoadsAndFallsBackToDefaults) {
  qlr::testing::TempDir dir;
  // The test never creates this folder, so the save below has to create it.
  const auto folder = dir / "data";
  EXPECT_EQ(load_update_cache_file(folder), Cache{}) << "no file";

  const Cache cache{10, 9, Latest{"2.3.0", "", "", "", ""}};
  save_update_cache(folder, cache);
  EXPECT_EQ(load_update_cache_file(folder), cache);

  // The byte FF cannot occur in UTF-8, and the JSON around it is well formed with last_check_ms 1.
  // Getting 0 back shows that the whole file is rejected, not just the notes.
  std::ofstream(folder / "updates.json", std::ios::binary)
      << "{\"last_check_ms\": 1, \"latest\": {\"notes\": \"\xFF\"}}";
  EXPECT_EQ(load_update_cache_file(folder), Cache{}) << "not UTF-8";
}

// An updates.json that is not a small regular file neither blocks nor fills the memory: each read
// runs in a child with a deadline and a 1 GB memory limit, and gives the defaults.
TEST(UpdateCacheFile, EdgeFilesReadAsDefaultsWithoutBlocking) {
  for (const qlr::testing::HostileFile& f : qlr::testing::hostile_edge_files()) {
    SCOPED_TRACE(f.name);
    qlr::testing::TempDir dir;
    const auto file = dir / "updates.json";
    qlr::testing::make_hostile_file(file, f.kind);
    if (f.kind == qlr::testing::HostileKind::kUnreadable && qlr::testing::readable_despite_mode(file)) {
      continue;  // root reads a file of mode 000: nothing unreadable to show here
    }
    EXPECT_TRUE(
        qlr::testing::finishes_in_child([&] { return load_update_cache_file(dir.path()) == Cache{}; }));
  }
}

}  // namespace
}  // namespace qlr::updates
