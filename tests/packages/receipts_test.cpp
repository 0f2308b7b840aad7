/*
 * Pins the text form of the receipts file and how tolerant its reader is. The writer is compared
 * byte for byte and then read back, so both sides must agree on the layout. The reader is fed
 * damaged and unusual texts, where one unacceptable part empties the whole result instead of
 * raising an error.
 */
#include "packages/receipts.hpp"

#include <gtest/gtest.h>

#include "pack_fixture.hpp"

namespace qlr::packages {
namespace {

using namespace qlr::packages::testing;

TEST(Receipts, AreWrittenIndentedWithoutAFinalLineBreak) {
  TempDir dir;
  const fs::path file = dir / "r.json";
  save_receipts(file, {});
  EXPECT_EQ(read_file(file), "{\n  \"packs\": {}\n}");
  // Given with "b" first, yet the file lists "a" first. The diamond in the paths must be written
  // as itself and not as an escape.
  const Receipts receipts{
      {"b",
       {"1.0", {"/p/\u27E1 B/x.json"}, {"/p/\u27E1 B"}, {"/p/\u27E1 B", {{"/p/\u27E1 B/x.json", 3, "ab"}}}}},
      {"a", {"2", {}, {}}}};
  save_receipts(file, receipts);
  EXPECT_EQ(read_file(file), R"({
  "packs": {
    "a": {
      "version": "2",
      "files": [],
      "dirs": [],
      "written": {
        "folder": "",
        "files": []
      }
    },
    "b": {
      "version": "1.0",
      "files": [
        "/p/⟡ B/x.json"
      ],
      "dirs": [
        "/p/⟡ B"
      ],
      "written": {
        "folder": "/p/⟡ B",
        "files": [
          {
            "path": "/p/⟡ B/x.json",
            "size": 3,
            "sha256": "ab"
          }
        ]
      }
    }
  }
})");
  EXPECT_EQ(load_receipts(file), receipts);
  // A receipt of an older build, without the record of what was written, reads with an empty one.
  write_file(file, R"({"packs": {"a": {"version": "2", "files": ["/f"], "dirs": []}}})");
  EXPECT_EQ(load_receipts(file), (Receipts{{"a", {"2", {"/f"}, {}}}}));
}

TEST(Receipts, PathThatIsNotUnicodeWritesNothing) {
  TempDir dir;
  const fs::path file = dir / "r.json";
  // Not valid JSON, so even an empty receipts file written over it would show.
  write_file(file, "previous");
  save_receipts(file, {{"a", {"1", {"/p/\xFF.json"}, {}}}});
  EXPECT_EQ(read_file(file), "previous");
}

TEST(Receipts, DamagedFilesReadAsEmpty) {
  TempDir dir;
  const fs::path file = dir / "r.json";
  const Receipts one{{"a", {"1", {"/f"}, {}}}};
  // The table separates what is tolerated from what is not. A repeated package id is accepted and
  // the later one counts, but a repeated field is refused. In "receipt without files" the entry
  // "b" is sound and is still lost with "a".
  const struct {
    const char* why;
    std::string text;
    Receipts expected;
  } cases[] = {
      {"no packs", "{}", {}},
      {"unknown keys", R"({"x": 1, "packs": {"a": {"files": ["/f"], "version": "1", "y": null}}})", one},
      {"receipt without dirs", R"({"packs": {"a": {"version": "1", "files": ["/f"]}}})", one},
      {"array forms", R"([{"a": ["1", ["/f"], []]}])", one},
      {"later id wins",
       R"({"packs": {"a": {"version": "0", "files": []}, "a": {"version": "1", "files": ["/f"]}}})", one},
      {"receipt without files",
       R"({"packs": {"a": {"version": "1"}, "b": {"version": "1", "files": []}}})",
       {}},
      {"packs twice", R"({"packs": {}, "packs": {}})", {}},
      {"version twice", R"({"packs": {"a": {"version": "1", "version": "1", "files": []}}})", {}},
      {"wrong type", R"({"packs": {"a": {"version": 1, "files": []}}})", {}},
      {"path of wrong type", R"({"packs": {"a": {"version": "1", "files": [null]}}})", {}},
      {"short array", R"({"packs": {"a": ["1"]}})", {}},
      {"not UTF-8", "{\"packs\": {\"\xFF\": {\"version\": \"1\", \"files\": []}}}", {}},
      {"not JSON", "{\"packs\": ", {}},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    EXPECT_EQ(load_receipts(file), c.expected) << c.why;
    EXPECT_EQ(read_file(file), c.text) << "the reader never touches the file";
  }
  // A missing file gives the same empty result as a damaged one.
  EXPECT_TRUE(load_receipts(dir / "missing.json").empty());
}

}  // namespace
}  // namespace qlr::packages
