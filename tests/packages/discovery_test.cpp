/*
 * Reads packages from a root folder and checks what discovery reports about them, along with the
 * version and target rules that decide whether a package fits this build. The text rules run from
 * tables, while the folder tests write packages into temporary directories and read them back.
 * Signature status is worked out against the keys in force at the time of the read.
 */
#include "packages/discovery.hpp"

#include <gtest/gtest.h>

#include "pack_fixture.hpp"

namespace qlr::packages {
namespace {

using namespace qlr::packages::testing;

// A part that is not a number becomes 0 without disturbing the rest, so "7.x.1" gives 7, 0, 1. A
// trailing "b" is dropped, but "4rc1" counts as no number. 4294967296 is one more than 32 bits
// hold and also becomes 0.
TEST(ParsePackVersion, ReadsThreeNumbersAndDropsSuffixes) {
  const struct {
    const char* text;
    VersionTriple expected;
  } cases[] = {
      {"2.2.4b", {2, 2, 4}},   {"2.2.4-rc.1", {2, 2, 4}},  {"2.3", {2, 3, 0}},
      {"2.2.4rc1", {2, 2, 0}}, {"v2.1", {0, 1, 0}},        {"", {0, 0, 0}},
      {"1.2.3.4", {1, 2, 3}},  {" 3 . 4 ", {3, 4, 0}},     {"4294967295.4294967296", {4294967295u, 0, 0}},
      {"1..2", {1, 0, 2}},     {"2.10+build", {2, 10, 0}}, {"7.x.1", {7, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pack_version(c.text), c.expected) << c.text;
}

// One matching target is enough, and an empty list matches nothing. Versions compare as numbers,
// so 2.10 is above 2.3. The table needs a build version of at least 2.2.4 and below 2.3, and must
// change when the build leaves that range.
TEST(TargetsMatch, FollowsTheTargetGrammar) {
  const struct {
    std::vector<std::string> targets;
    bool expected;
  } cases[] = {
      {{"quillora-v2"}, true},
      {{"*"}, true},
      {{"  quillora-v2  "}, true},
      {{"quillora-v2>=2.3"}, false},
      {{"quillora-v2 >= 2.2.4"}, true},
      {{"quillora-v2>=2.10"}, false},
      {{"Quillora-V2"}, false},
      {{"quillora-v2>="}, true},
      {{"*>=2.5"}, false},
      {{"other-product", "*>=2.2"}, true},
      {{"other-product"}, false},
      {{"quillora v2"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    JpkxManifest m;
    m.targets = c.targets;
    EXPECT_EQ(targets_match(m, PACK_PRODUCT_KEY, kBuildVersion), c.expected)
        << ::testing::PrintToString(c.targets);
  }
}

TEST(ReadPacksInRoot, ReadsPackageFoldersOnlyOrderedById) {
  TempDir root;
  make_package(root.path(), "b.jpkx", manifest_json("same", "lore", "B"));
  make_package(root.path(), "a.JPKX", manifest_json("first", "lore", "A"));
  make_package(root.path(), "c.jpkx", manifest_json("same", "lore", "C"));
  make_package(root.path(), "other.zip", manifest_json("zip", "lore", "Z"));
  make_package(root.path(), ".jpkx", manifest_json("bare", "lore", "X"));
  make_package(root.path(), "broken.jpkx", "{\"jpkx\": 1}");
  fs::create_directories(root / "empty.jpkx");
  write_file(root / "file.jpkx", manifest_json("file", "lore", "F"));

  // Three of the eight entries remain. The extension matches in either case, but a bare ".jpkx", a
  // plain file and folders without a readable manifest are passed over. Repeated ids are both kept
  // at this stage.
  const auto entries = read_packs_in_root(root.path());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].manifest.id, "first");
  EXPECT_EQ(entries[0].status, SignatureStatus::Unsigned);
  EXPECT_EQ(entries[1].manifest.id, "same");
  EXPECT_EQ(entries[2].manifest.id, "same");
  EXPECT_TRUE(read_packs_in_root(root / "missing").empty());
}

TEST(ReadPacksInRoot, VerifiesAgainstTheTrustedKeys) {
  TempDir root;
  SigningKey key;
  key.sign(make_package(root.path(), "p.jpkx", manifest_json("p", "lore", "P")));
  EXPECT_EQ(read_packs_in_root(root.path()).at(0).status, SignatureStatus::Untrusted);
  // The package on disk is unchanged; adding its key alone turns the status from Untrusted to
  // Trusted.
  TrustedPackKeysOverride trust({key.public_hex()});
  EXPECT_EQ(read_packs_in_root(root.path()).at(0).status, SignatureStatus::Trusted);
}

TEST(PackageRoots, UserFolderFirstAndSystemFolderOnlyWhenPresent) {
  TempDir appdata, programdata;
  ScopedEnv env;
  env.set("APPDATA", appdata.path().string()).set("PROGRAMDATA", programdata.path().string());
  const fs::path user = appdata / "Orvendel/Packages";
  const fs::path system = programdata / "Orvendel/Packages";
  EXPECT_EQ(package_roots(), std::vector<Path>{user});
  // Asking for the roots has created the user folder, while a system folder is listed only if it
  // already exists.
  EXPECT_TRUE(fs::is_directory(user));
  fs::create_directories(system);
  EXPECT_EQ(package_roots(), (std::vector<Path>{user, system}));
  qlr::testing::without_app_data(env);
  EXPECT_EQ(package_roots(), std::vector<Path>{system});
}

}  // namespace
}  // namespace qlr::packages
